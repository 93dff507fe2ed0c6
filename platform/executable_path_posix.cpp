#include <unistd.h>

#include <string>

#include "platform/executable_path.h"
#include "platform/name_conversion.h"

std::u16string QORExecutablePath() {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", target.data(), target.size());
    if (length < 0) return {};
    // A result that fills the buffer may have been cut short: try a larger one.
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return QORFromNativeName(target);
    }
    target.resize(target.size() * 2);
  }
}
