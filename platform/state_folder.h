// Where the program keeps what belongs to the user rather than to one run.
#pragma once

#include <string>

// The program's folder below the user's state folder: $XDG_STATE_HOME/qormirror,
// or ~/.local/state/qormirror when that is not set (or not absolute). Empty
// when there is no home folder to be found. The folder may not exist yet.
std::u16string QORStateFolder();
