// The window as the program runs it: the application object, the main window
// and its event loop.
#pragma once

#include <functional>

class TZB_Mirror;

// Only the program's name, argv[0], is handed to Qt: every other parameter
// is the program's own. Without a display it says so on standard error and
// returns 2. An error while the window is made shows the error box and
// returns 3; an error in a handler of the window ends the process with 3
// (the window's unexpected-error handler). onShown, for tests, gets the form
// once it is shown.
int QORRunWindowProgram(char** argv, const std::function<void(TZB_Mirror&)>& onShown = {});
