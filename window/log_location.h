// Where the automatic log of an unattended run goes. Beside the program, as
// a portable program keeps its files; but an installed program (one in a
// "bin" folder: /usr/bin, /usr/local/bin, /opt/x/bin) and a program whose
// folder cannot be written keep their logs in the user's state folder,
// $XDG_STATE_HOME/qormirror/ (by default ~/.local/state/qormirror/), made
// with mode 0700 when missing. A system folder never collects logs, not even
// when root, who may write there, runs the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/log_store.h"

struct QORLogPlacement {
  std::u16string WrittenTo;  // the file that holds the whole log; empty when none does
  // Each place that was tried and could not take the whole log, with the reason:
  // "<file>: <reason>".
  std::vector<std::u16string> Failures;
};

// Writes the log under the file name of besideProgram (the program's folder
// and the start time), beside the program or in stateFolder (ending in a
// separator; empty when there is none) as the rule above says, trying the
// state folder when the program's folder fails.
QORLogPlacement QORPlaceLog(const QORListItems& lines, std::u16string_view besideProgram,
                            std::u16string_view stateFolder);

// True for the folder of an installed program: its last part is "bin".
bool QORIsInstalledProgramFolder(std::u16string_view folder);

// $XDG_STATE_HOME/qormirror/ when that variable holds an absolute path, else
// $HOME/.local/state/qormirror/ (the home folder from the user database when
// HOME is unset); empty when neither is known.
std::u16string QORLogStateFolder();

// Creates folder and its missing parents with mode 0700. False, with the
// reason in why, when it does not exist afterwards.
bool QORMakePrivateFolders(std::u16string_view folder, std::u16string& why);

// The reason of the last failed system call, as text.
std::u16string QORLastErrorText();
