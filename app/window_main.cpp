// The window's program, qormirror-window: what qormirror becomes when it has
// no job to run (app/main.cpp), the only one that loads Qt.
#include "platform/program_environment.h"
#include "platform/stop_signals.h"
#include "window/window_program.h"

#ifdef QOR_TEST_HOOKS
#include "window/tests/test_hooks.h"
#endif

int main(int /*argc*/, char** argv) {
  QORIgnoreWriteFailureSignals();
  QORInstallStopSignals();
#ifdef QOR_TEST_HOOKS
  return QORRunWindowProgram(argv, QORInstallTestHooks);
#else
  return QORRunWindowProgram(argv);
#endif
}
