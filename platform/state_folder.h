// The user's folders: for what the program keeps of its runs (its logs), and
// for its settings when it is installed.
#pragma once

#include <string>

// $XDG_CONFIG_HOME/qormirror/ when that variable holds an absolute path, else
// $HOME/.config/qormirror/ (the home folder as below); empty when neither is
// known. Ends in a separator. On Windows %LOCALAPPDATA%\QOR Mirror\.
std::u16string QORConfigFolder();

// $XDG_STATE_HOME/qormirror/ when that variable holds an absolute path, else
// $HOME/.local/state/qormirror/ (the home folder from the user database when
// HOME is unset); empty when neither is known. Ends in a separator.
std::u16string QORStateFolder();
