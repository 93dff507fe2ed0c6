/*
 * Breaks a file time, or the real-time clock's current instant, down into local time through
 * localtime_r. Both public functions go through BreakDown, which fills the fields only after every
 * check has passed.
 */
#include <time.h>

#include <cstdint>
#include <limits>

#include "platform/local_time.h"

namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;  // 100 ns units
// The platform's broken-down times span the years of its file times.
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30828;

// Writes nothing to out on failure. Years outside 1601..30828 are rejected even when localtime_r
// succeeds.
bool BreakDown(time_t seconds, std::uint16_t milliseconds, QORLocalTime* out) {
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return false;
  const int year = local.tm_year + 1900;
  if (year < kFirstYear || year > kLastYear) return false;
  out->Year = static_cast<std::uint16_t>(year);
  out->Month = static_cast<std::uint16_t>(local.tm_mon + 1);
  out->DayOfWeek = static_cast<std::uint16_t>(local.tm_wday);  // 0 = Sunday, as there
  out->Day = static_cast<std::uint16_t>(local.tm_mday);
  out->Hour = static_cast<std::uint16_t>(local.tm_hour);
  out->Minute = static_cast<std::uint16_t>(local.tm_min);
  // localtime_r may report 60 for a leap second, and the value is clamped to 59.
  out->Second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  out->Milliseconds = milliseconds;
  return true;
}

}  // namespace

bool QORFileTimeToLocalTime(std::uint64_t fileTime, QORLocalTime* out) {
  // As the platform's conversion: file times with the top bit set are invalid.
  if (fileTime > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return false;
  }
  // Example: fileTime 116444736000000000 is 11644473600 seconds after 1601, which gives 0, the
  // Unix epoch.
  const auto seconds = static_cast<std::int64_t>(fileTime / kTicksPerSecond) -
                       static_cast<std::int64_t>(kFileTimeUnixEpochSeconds);
  // The remainder is below 10^7 ticks, so this gives 0..999; for instance 5'678'901 ticks give
  // 567.
  const auto milliseconds = static_cast<std::uint16_t>((fileTime % kTicksPerSecond) / 10'000);
  // Needed where time_t is narrower than 64 bits, where the cast below could otherwise wrap.
  if (seconds < std::numeric_limits<time_t>::min() ||
      seconds > std::numeric_limits<time_t>::max()) {
    return false;
  }
  // Converts into a local copy so that *out stays untouched on any failure.
  QORLocalTime converted;
  if (!BreakDown(static_cast<time_t>(seconds), milliseconds, &converted)) return false;
  *out = converted;
  return true;
}

QORLocalTime QORLocalTimeNow() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  QORLocalTime local;
  // The result of BreakDown is not checked; when it fails, every field of local stays zero.
  BreakDown(now.tv_sec, static_cast<std::uint16_t>(now.tv_nsec / 1'000'000), &local);
  return local;
}
