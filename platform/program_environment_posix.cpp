/*
 * Prepares the POSIX host: it ignores SIGXFSZ and SIGPIPE, looks for display variables, and turns
 * argv's bytes into UTF-16 names.
 */
#include <signal.h>
#include <stdlib.h>

#include "platform/name_conversion.h"
#include "platform/program_environment.h"

namespace {

bool IsSet(const char* name) {
  const char* value = getenv(name);
  // An empty value counts as unset.
  return value != nullptr && value[0] != '\0';
}

}  // namespace

void QORIgnoreWriteFailureSignals() {
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

bool QORDisplayAvailable() {
  return IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

std::vector<std::u16string> QORProgramArguments(int argc, const char* const* argv) {
  std::vector<std::u16string> arguments;
  // Starts at 1 to skip the program's own name.
  for (int i = 1; i < argc; ++i) arguments.push_back(QORFromNativeName(argv[i]));
  return arguments;
}
