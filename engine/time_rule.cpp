/*
 * Decides whether a master item's and a mirror item's modification times count as different. A
 * time is either a file time in 100 ns ticks or a packed date-and-time word, and QORItemLocalTime
 * breaks either kind into a QORLocalTime. The item overload of TimesDiffer first allows a
 * resolution window between two file times and, when dosTime is set, passes on to the QORItemTime
 * overload. That overload ignores gaps of up to 2 seconds, and gaps within 2 seconds of exactly
 * one hour.
 */
#include "engine/time_rule.h"

#include <chrono>
#include <cstdint>

#include "engine/dir_tree.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;  // file time units: 100 ns
// Two seconds, which is the step of the packed form's seconds field (the field is doubled when it
// is decoded).
constexpr std::int64_t kToleranceTicks = 2 * kTicksPerSecond;
// One hour: a gap this close to one hour is treated as the same time.
constexpr std::int64_t kHourTicks = 3600 * kTicksPerSecond;

// The packed form's year span; a time outside it on either side never counts as a difference.
bool YearInDosRange(std::uint16_t year) { return year >= 1980 && year <= 2035; }

// The broken-down time as a count of ticks, for the distance between two times
// of which one is not a file time.
std::int64_t LocalTicks(const QORLocalTime& time) {
  using namespace std::chrono;
  // sys_days counts days from 1970-01-01. For example, 1970-01-02 00:00:00 is 1 day, 86400 s, or
  // 864,000,000,000 ticks; each millisecond adds 10,000 ticks.
  const sys_days day{year{time.Year} / month{time.Month} / std::chrono::day{time.Day}};
  const std::int64_t seconds = day.time_since_epoch().count() * std::int64_t{86400} +
                               time.Hour * 3600 + time.Minute * 60 + time.Second;
  return seconds * kTicksPerSecond + std::int64_t{time.Milliseconds} * 10'000;
}

std::int64_t TicksApart(const QORItemTime& a, const QORItemTime& b) {
  // Two file times are subtracted in larger-minus-smaller order, so the unsigned subtraction
  // cannot wrap. A mixed pair falls back to the broken-down local fields.
  if (a.TimeIsFileTime != 0 && b.TimeIsFileTime != 0) {
    return a.StoredTime > b.StoredTime ? static_cast<std::int64_t>(a.StoredTime - b.StoredTime)
                                       : static_cast<std::int64_t>(b.StoredTime - a.StoredTime);
  }
  const std::int64_t apart = LocalTicks(a.LocalTime) - LocalTicks(b.LocalTime);
  return apart < 0 ? -apart : apart;
}

QORItemTime TimeOf(const QORDirTreeItem& item) {
  // The local time is computed here, so the QORItemTime overload can compare fields without
  // converting anything again.
  return {item.StoredTime, static_cast<std::uint8_t>(item.TimeIsFileTime), QORItemLocalTime(item)};
}

}  // namespace

QORLocalTime QORItemLocalTime(const QORDirTreeItem& item) {
  QORLocalTime local;
  if (item.TimeIsFileTime != 0) {
    QORFileTimeToLocalTime(item.StoredTime, &local);  // stays zero on failure
    return local;
  }
  // The packed form: the date in the high 16 bits, the time in the low 16.
  const auto packed = static_cast<std::uint32_t>(item.StoredTime);
  const std::uint32_t date = packed >> 16;
  const std::uint32_t time = packed & 0xFFFF;
  // Seven bits of years from 1980, four of month, five of day; then five of hour, six of minute
  // and five of seconds in 2-second steps. For example, date 0x5021 gives year 40 + 1980 = 2020,
  // month 1 and day 1.
  local.Year = static_cast<std::uint16_t>(1980 + (date >> 9));
  local.Month = static_cast<std::uint16_t>((date >> 5) & 0x0F);
  local.Day = static_cast<std::uint16_t>(date & 0x1F);
  local.Hour = static_cast<std::uint16_t>(time >> 11);
  local.Minute = static_cast<std::uint16_t>((time >> 5) & 0x3F);
  local.Second = static_cast<std::uint16_t>((time & 0x1F) * 2);
  return local;
}

bool TimesDiffer(const QORDirTreeItem& master, const QORDirTreeItem& mirror, bool dosTime,
                 std::uint64_t resolution) {
  // An identical stored value means the same time, whatever its kind.
  if (master.StoredTime == mirror.StoredTime) return false;
  // The resolution window applies only when both sides are file times. For example, with a
  // resolution of 20,000,000 ticks (2 s), a gap of 1.5 s counts as the same time.
  if (resolution > 1 && master.TimeIsFileTime != 0 && mirror.TimeIsFileTime != 0) {
    const std::uint64_t apart = master.StoredTime > mirror.StoredTime
                                    ? master.StoredTime - mirror.StoredTime
                                    : mirror.StoredTime - master.StoredTime;
    if (apart < resolution) return false;
  }
  // Without dosTime, any gap left after the window counts as a difference.
  if (!dosTime) return true;
  return TimesDiffer(TimeOf(master), TimeOf(mirror), dosTime);
}

bool TimesDiffer(const QORItemTime& master, const QORItemTime& mirror, bool dosTime) {
  if (master.StoredTime == mirror.StoredTime) return false;
  if (!dosTime) return true;

  const QORLocalTime& a = master.LocalTime;
  const QORLocalTime& b = mirror.LocalTime;
  // Only the six fields from year to second are counted; milliseconds play no part in this count.
  const int agreeing = (a.Year == b.Year) + (a.Month == b.Month) + (a.Day == b.Day) +
                       (a.Hour == b.Hour) + (a.Minute == b.Minute) + (a.Second == b.Second);
  // All six fields agree, so the times differ only below one second and count as the same.
  if (agreeing == 6) return false;
  if (!YearInDosRange(a.Year) || !YearInDosRange(b.Year)) return false;
  // When no field agrees, the times differ without any distance being measured.
  if (agreeing == 0) return true;

  const std::int64_t apart = TicksApart(master, mirror);
  // Distance from exactly one hour. For example, 3601 s apart is 1 s from the hour and counts as
  // the same time, while 3 s apart is over the 2-second tolerance and 3597 s from the hour, so it
  // differs.
  const std::int64_t fromHour = apart > kHourTicks ? apart - kHourTicks : kHourTicks - apart;
  return apart > kToleranceTicks && fromHour > kToleranceTicks;
}
