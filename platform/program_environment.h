// How the program meets its host before any job or window exists.
#pragma once

// The engine reports a failing write (a full disk, a file-size limit, a closed
// pipe) as an error of that write; the host must not end the process for it.
void QORIgnoreWriteFailureSignals();

// True when there is a display to show the window on, or the user chose the
// window's platform (QT_QPA_PLATFORM).
bool QORDisplayAvailable();
