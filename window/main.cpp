// Program entry: the application object, the main window and its event loop.
//
//   qormirror                                  the window
//   qormirror MASTER MIRROR [options]          an unattended mirror (see command_line.h)
//
// The exit code is 0 in every case.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/executable_path.h"
#include "platform/name_conversion.h"
#include "settings/settings_file.h"
#include "window/application.h"
#include "window/program_environment.h"
#include "window/qstring_conversion.h"
#include "window/zb_mirror.h"

#ifdef QOR_TEST_HOOKS
#include "window/tests/test_hooks.h"
#endif

int main(int argc, char** argv) {
  QORIgnoreWriteFailureSignals();
  std::vector<std::u16string> parameters;
  for (int i = 1; i < argc; ++i) parameters.push_back(QORFromNativeName(argv[i]));

  const QORDisplay display = QORPrepareDisplay(/*unattended=*/parameters.size() >= 2);
  if (display == QORDisplay::Missing) {
    std::fputs(
        "qormirror: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
        "set).\n"
        "Start it in a desktop session, or mirror unattended: qormirror MASTER MIRROR "
        "[/APPEND] [/MODE=0..3] [/LOG=FALSE]\n",
        stderr);
    return 0;
  }

  QORApplication app(argc, argv, /*errorBoxCanBeAnswered=*/display != QORDisplay::Offscreen);
  QApplication::setApplicationName(QStringLiteral("QOR Mirror"));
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
  } catch (const std::exception& error) {
    app.ShowErrorBox(QORFromQString(QString::fromUtf8(error.what())));
  } catch (...) {
    app.ShowErrorBox(std::u16string());
  }
  return 0;
}
