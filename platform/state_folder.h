// The user's folder for what the program keeps of its runs (its logs).
#pragma once

#include <string>

// $XDG_STATE_HOME/qormirror/ when that variable holds an absolute path, else
// $HOME/.local/state/qormirror/ (the home folder from the user database when
// HOME is unset); empty when neither is known. Ends in a separator.
std::u16string QORStateFolder();
