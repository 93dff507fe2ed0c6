// How the program meets its host before the window exists.
#pragma once

// The engine reports a failing write (a full disk, a file-size limit, a closed
// pipe) as an error of that write; the host must not end the process for it.
void QORIgnoreWriteFailureSignals();

enum class QORDisplay {
  Available,  // a display to show the window on, or a platform the user chose
  Offscreen,  // none: the window runs unseen (an unattended run)
  Missing,    // none, and the window would be needed
};

// Looks for a display. Without one, an unattended run selects the offscreen
// platform; an interactive start cannot go on.
QORDisplay QORPrepareDisplay(bool unattended);
