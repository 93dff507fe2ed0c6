// Conversion of a Windows file time (100 ns units since 1601-01-01 UTC) to the
// host's local time, broken down.
#pragma once

#include <cstdint>

// Same field order as the platform's broken-down system time.
struct QORLocalTime {
  std::uint16_t Year = 0;
  std::uint16_t Month = 0;
  std::uint16_t DayOfWeek = 0;
  std::uint16_t Day = 0;
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
  std::uint16_t Second = 0;
  std::uint16_t Milliseconds = 0;

  friend bool operator==(const QORLocalTime&, const QORLocalTime&) = default;
};

constexpr std::uint64_t kFileTimeUnixEpochSeconds = 11644473600ULL;

// (seconds + 11644473600) * 10^7 + nanoseconds / 100.
std::uint64_t QORFileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds);
// False (and *out untouched) when the instant cannot be converted.
bool QORFileTimeToLocalTime(std::uint64_t fileTime, QORLocalTime* out);
// The local time now, broken down.
QORLocalTime QORLocalTimeNow();
