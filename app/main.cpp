// The program's entry: the command line is read once, then it answers with
// the usage or the version, runs unattended without any window, or starts
// the window.
//
//   qormirror                                  the window
//   qormirror MASTER MIRROR [options]          an unattended mirror (cli/command_line.h)
//   qormirror --help | -h | /? | --version
//
// Exit codes: cli/exit_codes.h. This program holds no Qt: an unattended run
// needs no display and no Qt platform, and does not pay for loading Qt. The
// window is a program of its own, qormirror-window (window_main.cpp), which
// this one becomes when there is no job to run; a build without the window
// has none.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/unattended_run.h"
#include "cli/unexpected_error.h"
#include "control/printable_text.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "platform/console.h"
#include "platform/executable_path.h"
#include "platform/program_environment.h"
#include "platform/program_start.h"
#include "platform/state_folder.h"
#include "platform/stop_signals.h"

#ifdef QOR_TEST_HOOKS
#include "cli/tests/run_test_hooks.h"
#endif

namespace {

// The usage, the version, or a command line that is not understood. Empty
// when the program goes on.
std::optional<int> AnswerWithoutJob(const QORCommandLine& line) {
  switch (line.Request) {
    case QORCommandRequest::Help:
      std::fputs(QORUsageText().c_str(), stdout);
      return kQORExitFinished;
    case QORCommandRequest::Version:
      std::fputs(QORVersionText().c_str(), stdout);
      return kQORExitFinished;
    case QORCommandRequest::Start:
      break;
  }
  if (line.NotUnderstood.empty() && line.DirectoriesProblem == QORDirectoriesProblem::None) {
    return std::nullopt;
  }
  for (const std::u16string& parameter : line.NotUnderstood) {
    std::fprintf(stderr, "qormirror: option not understood - %s\n",
                 QORPrintableUtf8(parameter).c_str());
  }
  const std::string problem = QORPrintableUtf8(line.ProblemParameter);
  switch (line.DirectoriesProblem) {
    case QORDirectoriesProblem::OnlyOne:
      std::fprintf(stderr,
                   "qormirror: the mirror directory is missing - %s is the only directory "
                   "given\n",
                   problem.c_str());
      break;
    case QORDirectoriesProblem::OptionsWithout:
      std::fprintf(stderr,
                   "qormirror: the directories are missing - %s is an option of an unattended "
                   "run: MASTER MIRROR\n",
                   problem.c_str());
      break;
    case QORDirectoriesProblem::None:
      break;
  }
  std::fputs("\n", stderr);
  std::fputs(QORUsageText().c_str(), stderr);
  return kQORExitRefused;
}

int RunUnattended(const QORCommandLine& line) {
  // Before the run's worker starts; the window installs its own.
  QORInstallStopSignals();
  QORUnattendedRun run(line, QORRunPlaces{QORExecutablePath(), QORStateFolder()},
                       QORConsole::StandardError());
#ifdef QOR_TEST_HOOKS
  QORInstallRunTestHooks(run.Controller());
#endif
  return run.Run();
}

// Becomes the window program beside this one; returns only when there is none.
int StartWindow(char** argv) {
  const std::u16string executable = QORExecutablePath();
  const std::u16string window =
      executable.empty() ? std::u16string()
                         : QORAddBackslash(QORExtractPath(executable)) + u"qormirror-window";
  if (window.empty() || !QORFileExists(window)) {
    std::fputs(
        "qormirror: this build has no window; mirror unattended: qormirror MASTER MIRROR "
        "[options] (qormirror --help tells more)\n",
        stderr);
    return kQORExitRefused;
  }
  const std::u16string why = QORReplaceWithProgram(window, argv);
  std::fprintf(stderr, "qormirror: the window could not be started - %s: %s\n",
               QORPrintableUtf8(window).c_str(), QORPrintableUtf8(why).c_str());
  return kQORExitRefused;
}

}  // namespace

int main(int argc, char** argv) {
  QORIgnoreWriteFailureSignals();
  try {
    const QORCommandLine line = QORReadCommandLine(QORProgramArguments(argc, argv));
    if (const std::optional<int> answer = AnswerWithoutJob(line)) return *answer;
    if (line.Unattended) return RunUnattended(line);
    return StartWindow(argv);
  } catch (...) {
    QOREndOnUnexpectedError(std::current_exception());
  }
}
