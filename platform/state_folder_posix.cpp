#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/name_conversion.h"
#include "platform/state_folder.h"

namespace {

std::string Variable(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string HomeFolder() {
  std::string home = Variable("HOME");
  if (!home.empty()) return home;
  if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
    home = user->pw_dir;
  }
  return home;
}

}  // namespace

std::u16string QORStateFolder() {
  std::string state = Variable("XDG_STATE_HOME");
  if (state.empty() || state.front() != '/') {  // a relative value is to be ignored
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    state = home + "/.local/state";
  }
  return QORFromNativeName(state + "/qormirror/");
}
