// The three passes over the snapshots of a job. Each covers the slice
// [start, end] of the overall progress.
#pragma once

struct QORJobState;

// Pairs the items of the two snapshots by name and marks each item's Partner:
// itself when present on both sides and equal, none when it is to be acted on.
// reportAbsent logs the entries found on one side only. True when any item of
// either snapshot is left without a partner.
bool ComparePass(QORJobState& job, bool reportAbsent, double start, double end);

// Deletes from the mirror directory every mirror item without a partner, in
// descending name order so a directory's contents go before the directory.
void RemovalPass(QORJobState& job, double start, double end);

// Creates in the mirror directory every master directory without a partner and
// copies every such master file, giving it the master's last-write time and
// permission bits. Each copy is written without a name, or under a temporary
// name, and put in place when complete; threads beside the worker make copies
// ahead of it, and the worker puts them in place and reports them in name
// order. A master file cut short since the scan fails alone; the pass ends
// early on a failed write or a read error, and copies made ahead of that point
// are deleted.
void CopyPass(QORJobState& job, double start, double end);
