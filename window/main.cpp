// Program entry: the command line, the application object, the main window
// and its event loop.
//
//   qormirror                                  the window
//   qormirror MASTER MIRROR [options]          an unattended mirror (see command_line.h)
//   qormirror --help | -h | /? | --version
//
// Exit codes (unattended_console.h): 0 finished without an error line, 1 error
// lines or no log file, 2 refused or not understood, 3 cancelled by a signal
// or ended by an internal error.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/executable_path.h"
#include "platform/name_conversion.h"
#include "settings/settings_file.h"
#include "window/application.h"
#include "window/command_line.h"
#include "window/printable_text.h"
#include "window/program_environment.h"
#include "window/qstring_conversion.h"
#include "window/stop_signals.h"
#include "window/unattended_console.h"
#include "window/zb_mirror.h"

#ifdef QOR_TEST_HOOKS
#include "window/tests/test_hooks.h"
#endif

namespace {

// Before any window: the usage, the version, or a command line that is not
// understood. Empty when the program goes on.
std::optional<int> AnswerWithoutWindow(const QORCommandLine& line) {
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
  if (line.NotUnderstood.empty()) return std::nullopt;
  for (const std::u16string& parameter : line.NotUnderstood) {
    std::fprintf(stderr, "qormirror: option not understood - %s\n",
                 QORPrintableUtf8(parameter).c_str());
  }
  std::fputs("\n", stderr);
  std::fputs(QORUsageText().c_str(), stderr);
  return kQORExitRefused;
}

}  // namespace

int main(int argc, char** argv) {
  QORIgnoreWriteFailureSignals();
  QORInstallStopSignals();
  std::vector<std::u16string> parameters;
  for (int i = 1; i < argc; ++i) parameters.push_back(QORFromNativeName(argv[i]));
  const QORCommandLine line = QORReadCommandLine(parameters);
  if (const std::optional<int> answer = AnswerWithoutWindow(line)) return *answer;

  const bool unattended = line.CommandLineMode != kQORInteractive;
  const QORDisplay display = QORPrepareDisplay(unattended);
  if (display == QORDisplay::Missing) {
    std::fputs(
        "qormirror: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
        "set).\n"
        "Start it in a desktop session, or mirror unattended: qormirror MASTER MIRROR "
        "[options] (qormirror --help tells more)\n",
        stderr);
    return kQORExitRefused;
  }

  if (unattended) QORSilenceQtWarnings();
  int qtArgc = 1;  // the program's name only: the other parameters are not Qt's
  QORApplication app(qtArgc, argv);
  QApplication::setApplicationName(QStringLiteral("QOR Mirror"));
  int exitCode = kQORExitFinished;
  try {
    TZB_Mirror form(TZB_MirrorStartup{
        .Parameters = std::move(parameters),
        .ExecutablePath = QORExecutablePath(),
        .SettingsFilePath = QORSettingsFilePath(),
    });
#ifdef QOR_TEST_HOOKS
    QORInstallTestHooks(form);
#endif
    form.show();
    QApplication::exec();
    exitCode = form.ExitCode();
  } catch (const std::exception& error) {
    app.ShowErrorBox(QORFromQString(QString::fromUtf8(error.what())));
    exitCode = kQORExitStopped;
  } catch (...) {
    app.ShowErrorBox(std::u16string());
    exitCode = kQORExitStopped;
  }
  return exitCode;
}
