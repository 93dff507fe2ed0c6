// The time test of the comparison pass.
#pragma once

#include <cstdint>

#include "platform/local_time.h"

struct QORDirTreeItem;

// The last-write time of one side of a pair as the test looks at it.
struct QORItemTime {
  std::uint64_t StoredTime = 0;  // a file time, or a packed DOS time (TimeIsFileTime 0)
  std::uint8_t TimeIsFileTime = 1;
  QORLocalTime LocalTime;  // the same time in local time; all zero when it cannot be converted
};

// True when the last-write times of a matched pair count as different. With
// dosTime the test allows for file systems that keep even seconds and for a
// daylight-saving shift: times whose years both lie from 1980 to 2035 count as
// the same when they are at most 2 seconds, or one hour plus or minus 2
// seconds, apart.
bool TimesDiffer(const QORItemTime& master, const QORItemTime& mirror, bool dosTime);
// The same for two snapshot items. Their local times are worked out here, and
// only when the test needs them: a snapshot does not keep them.
// resolution: the step, in 100 ns units, of the coarser of the two file
// systems' times; two file times less than a step apart are the same time
// (a copy's time on a file system that keeps less is its master's cut short).
bool TimesDiffer(const QORDirTreeItem& master, const QORDirTreeItem& mirror, bool dosTime,
                 std::uint64_t resolution = 1);

// An item's last-write time in local time: a file time converted, a packed DOS
// time (local already) taken apart; all zero when it cannot be converted.
QORLocalTime QORItemLocalTime(const QORDirTreeItem& item);
