/*
 * Starts the windowed program: it refuses with a message when no display is available, builds the
 * application and main window, and runs the event loop until the window ends. onShown runs once
 * the form is shown and before the loop starts. An exception escaping the form's setup or the
 * event loop is shown in an error box and ends the program with kQORExitStopped.
 */
#include "window/window_program.h"

#include <cstdio>
#include <exception>

#include "cli/exit_codes.h"
#include "platform/program_environment.h"
#include "settings/settings_file.h"
#include "window/application.h"
#include "window/qstring_conversion.h"
#include "window/zb_mirror.h"

int QORRunWindowProgram(char** argv, const std::function<void(TZB_Mirror&)>& onShown) {
  if (!QORDisplayAvailable()) {
    std::fputs(
        "qormirror: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
        "set).\n"
        "Start it in a desktop session, or mirror unattended: qormirror MASTER MIRROR "
        "[options] (qormirror --help tells more)\n",
        stderr);
    return kQORExitRefused;
  }
  // Qt may parse and remove options from argv, so only the program name is passed.
  int qtArgc = 1;  // the program's name only: the other parameters are not Qt's
  QORApplication app(qtArgc, argv);
  QApplication::setApplicationName(QStringLiteral("QOR Mirror"));
  try {
    TZB_Mirror form(TZB_MirrorStartup{.SettingsFilePath = QORSettingsFilePath()});
    form.show();
    if (onShown) onShown(form);
    QApplication::exec();
  } catch (const std::exception& error) {
    app.ShowErrorBox(QORFromQString(QString::fromUtf8(error.what())));
    return kQORExitStopped;
  } catch (...) {
    // An exception that is not a std::exception carries no text, so the box gets an empty message.
    app.ShowErrorBox(std::u16string());
    return kQORExitStopped;
  }
  return kQORExitFinished;
}
