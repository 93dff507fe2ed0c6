// The time test of the comparison pass.
#pragma once

struct QORDirTreeItem;

// True when the last-write times of a matched pair count as different. With
// dosTime the test allows for file systems that keep even seconds and for a
// daylight-saving shift: times whose years both lie from 1980 to 2035 count as
// the same when they are at most 2 seconds, or one hour plus or minus 2
// seconds, apart.
bool TimesDiffer(const QORDirTreeItem& master, const QORDirTreeItem& mirror, bool dosTime);
