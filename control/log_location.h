// Where the automatic log of an unattended run goes, and under which name.
//
// Beside the program, as a portable program keeps its files; but an
// installed program (one in a "bin" folder: /usr/bin, /usr/local/bin,
// /opt/x/bin) and a program whose folder cannot be written keep their logs in
// the user's state folder (platform/state_folder.h), made with mode 0700 when
// missing. A system folder never collects logs, not even when root, who may
// write there, runs the program.
//
// The name is the run's start time, "yyyy-mm-dd-hh-nn-ss.txt". Two runs that
// start in the same second never share a log: the later one takes the first
// free name of "yyyy-mm-dd-hh-nn-ss-2.txt", "-3", ..., and no log is ever
// written over another.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/log_store.h"
#include "fs/path.h"  // QORIsInstalledProgramFolder
#include "platform/local_time.h"

// The directory of the executable followed by "yyyy-mm-dd-hh-nn-ss.txt".
std::u16string QORAutoLogFileName(std::u16string_view executablePath, const QORLocalTime& time);

struct QORLogPlacement {
  std::u16string WrittenTo;  // the file that holds the whole log; empty when none does
  // Each place that was tried and could not take the whole log, with the reason:
  // "<file>: <reason>".
  std::vector<std::u16string> Failures;
};

// Writes the log under the name of besideProgram (the program's folder and
// the start time), or the first free name after it, beside the program or in
// stateFolder (ending in a separator; empty when there is none) as the rule
// above says, trying the state folder when the program's folder fails.
QORLogPlacement QORPlaceLog(const QORListItems& lines, std::u16string_view besideProgram,
                            std::u16string_view stateFolder);

// Removes the oldest automatic logs (by the time in their names) in the
// state folder beyond the newest keep; keep 0 removes none. Other files stay.
void QORPruneLogs(std::u16string_view stateFolder, std::int64_t keep);
