// Directory times: a directory's modification time changes with every entry
// made or removed in it, so the mirror's directories get their masters'
// times once a pass is done with them.
#pragma once

struct QORJobState;

// Gives the mirror root and every mirror directory of a master directory in
// the master snapshot the master directory's modification time, as exactly
// as the mirror's file system keeps it. Nothing is changed through a link.
void QORSetDirectoryTimes(const QORJobState& job);
