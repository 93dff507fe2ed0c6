/*
 * Sets up the process on POSIX hosts. Write-failure signals are ignored, and the display check
 * reads environment variables, falling back to Qt's offscreen platform for unattended runs.
 */
#include <signal.h>
#include <stdlib.h>

#include "window/program_environment.h"

namespace {

bool IsSet(const char* name) {
  const char* value = getenv(name);
  // An empty variable counts as unset.
  return value != nullptr && value[0] != '\0';
}

}  // namespace

void QORIgnoreWriteFailureSignals() {
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

QORDisplay QORPrepareDisplay(bool unattended) {
  if (IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) {
    return QORDisplay::Available;
  }
  if (!unattended) return QORDisplay::Missing;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return QORDisplay::Offscreen;
}
