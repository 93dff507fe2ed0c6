/*
 * Checks two conversions on both hosts: Unix seconds to Windows file times, which count
 * 100-nanosecond ticks from 1601, and file times to broken-down local time. On Windows the
 * expected fields come from the C run time's own local conversion. Elsewhere ScopedTimeZone sets
 * POSIX TZ rules so each zone's fields are known, and it must outlive the conversions it governs.
 * A conversion that fails must leave its output as it was.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace {

#ifndef _WIN32
// Sets TZ for one test (POSIX rules, no time zone database needed).
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* value = getenv("TZ")) saved_ = value;
    setenv("TZ", zone, 1);
    // tzset makes the C library reread TZ, so the conversions that follow use the new zone.
    tzset();
  }
  ~ScopedTimeZone() {
    // Restores the caller's TZ exactly, including its absence, so one case cannot leak its zone
    // into the next.
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

#endif

TEST(LocalTime, FileTimeFromUnixTime) {
  struct Row {
    std::int64_t Seconds, Nanoseconds;
    std::uint64_t FileTime;
  };
  // Ticks are (seconds + 11644473600) × 10^7 + nanoseconds / 100. For example, 1700000000 s and
  // 123456789 ns give 133444736000000000 + 1234567, and the last 89 ns are dropped. Nanoseconds
  // outside one second borrow or carry, and results outside 0..UINT64_MAX clamp.
  const Row table[] = {
      {0, 0, 116444736000000000ULL},                   // 1970-01-01
      {1700000000, 123456789, 133444736001234567ULL},  // sub-tick nanoseconds drop
      {-11644473600, 0, 0},                            // 1601-01-01
      {-11644473601, 999999999, 0},                    // before 1601: clamped
      {-1, 500000000, 116444735995000000ULL},          // 1969, half a second before
      {0, -100, 116444735999999999ULL},                // negative nanoseconds borrow
      {0, 1500000000, 116444736015000000ULL},          // excess nanoseconds carry
      {INT64_MAX, 0, UINT64_MAX},                      // beyond the range: clamped
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.Seconds);
    EXPECT_EQ(QORFileTimeFromUnix(row.Seconds, row.Nanoseconds), row.FileTime);
  }
}

#ifdef _WIN32
// The zone is the system's: the C run time's own conversion, which reads the
// zone's rules by another way, must agree at every season, and with the rule
// of that date (summer and winter alike).
TEST(LocalTime, BreaksDownInTheSystemZone) {
  for (const std::int64_t seconds : {1614834367LL, 1625140800LL, 946684800LL, 4102444800LL}) {
    SCOPED_TRACE(seconds);
    QORLocalTime local;
    ASSERT_TRUE(QORFileTimeToLocalTime(QORFileTimeFromUnix(seconds, 890000000), &local));
    const __time64_t instant = seconds;
    struct tm expected {};
    ASSERT_EQ(_localtime64_s(&expected, &instant), 0);
    // The fields in QORLocalTime order are year, month 1..12, day of week (0 is Sunday, as in
    // tm_wday), day, hour, minute, second and milliseconds; 890000000 ns must show up as 890.
    EXPECT_EQ(local, (QORLocalTime{static_cast<std::uint16_t>(expected.tm_year + 1900),
                                   static_cast<std::uint16_t>(expected.tm_mon + 1),
                                   static_cast<std::uint16_t>(expected.tm_wday),
                                   static_cast<std::uint16_t>(expected.tm_mday),
                                   static_cast<std::uint16_t>(expected.tm_hour),
                                   static_cast<std::uint16_t>(expected.tm_min),
                                   static_cast<std::uint16_t>(expected.tm_sec), 890}));
  }
}

TEST(LocalTime, ConvertsTheRangeOfFileTimesAndNothingBeyond) {
  QORLocalTime last;
  // The top file time may fail to convert here; the year is checked only when it succeeds.
  if (QORFileTimeToLocalTime(0x7FFFFFFFFFFFFFFFULL, &last)) {
    EXPECT_EQ(last.Year, 30828);
  }
  const QORLocalTime untouched{1, 2, 3, 4, 5, 6, 7, 8};
  // File times with the top bit set lie beyond the accepted range and must fail without touching
  // the output.
  for (const std::uint64_t fileTime :
       {std::uint64_t{0x8000000000000000ULL}, std::uint64_t{UINT64_MAX}}) {
    QORLocalTime local = untouched;
    EXPECT_FALSE(QORFileTimeToLocalTime(fileTime, &local)) << fileTime;
    EXPECT_EQ(local, untouched);
  }
}
#else
TEST(LocalTime, BreaksDownInTheHostZone) {
  // 2021-03-04 05:06:07.890 UTC, a Thursday.
  const std::uint64_t fileTime = QORFileTimeFromUnix(1614834367, 890000000);
  struct Row {
    const char* Zone;
    QORLocalTime Expected;
  };
  // POSIX offsets count west as positive, so "XXX+06" is UTC-6: 05:06 on Thursday the 4th becomes
  // 23:06 on Wednesday the 3rd. EST5EDT turns to daylight time on the second Sunday of March, so 4
  // March is still winter.
  const Row table[] = {
      {"UTC0", {2021, 3, 4, 4, 5, 6, 7, 890}},
      {"XXX-02", {2021, 3, 4, 4, 7, 6, 7, 890}},                  // UTC+2
      {"EST5EDT,M3.2.0,M11.1.0", {2021, 3, 4, 4, 0, 6, 7, 890}},  // winter: UTC-5
      {"XXX+06", {2021, 3, 3, 3, 23, 6, 7, 890}},                 // previous day
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.Zone);
    ScopedTimeZone zone(row.Zone);
    QORLocalTime local;
    ASSERT_TRUE(QORFileTimeToLocalTime(fileTime, &local));
    EXPECT_EQ(local, row.Expected);
  }
  ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
  QORLocalTime summer;
  // 2021-07-01 12:00:00 UTC is 08:00 daylight time.
  ASSERT_TRUE(QORFileTimeToLocalTime(QORFileTimeFromUnix(1625140800, 0), &summer));
  // July lies in EST5EDT daylight time, UTC-4, so 12:00 UTC reads as 8.
  EXPECT_EQ(summer.Hour, 8);
}

TEST(LocalTime, ConvertsTheWholeRangeOfFileTimesAndNothingBeyond) {
  ScopedTimeZone utc("UTC0");
  QORLocalTime first;
  ASSERT_TRUE(QORFileTimeToLocalTime(0, &first));
  EXPECT_EQ(first, (QORLocalTime{1601, 1, 1, 1, 0, 0, 0, 0}));  // a Monday
  QORLocalTime last;
  ASSERT_TRUE(QORFileTimeToLocalTime(0x7FFFFFFFFFFFFFFFULL, &last));
  // 0x7FFFFFFFFFFFFFFF ticks is the last instant accepted.
  EXPECT_EQ(last, (QORLocalTime{30828, 9, 4, 14, 2, 48, 5, 477}));  // a Thursday

  const QORLocalTime untouched{1, 2, 3, 4, 5, 6, 7, 8};
  for (const std::uint64_t fileTime :
       {std::uint64_t{0x8000000000000000ULL}, std::uint64_t{UINT64_MAX}}) {
    QORLocalTime local = untouched;
    EXPECT_FALSE(QORFileTimeToLocalTime(fileTime, &local)) << fileTime;
    EXPECT_EQ(local, untouched);
  }
  // West of Greenwich the first instant falls in the year 1600.
  ScopedTimeZone west("XXX+06");
  QORLocalTime local = untouched;
  // At UTC-6, file time 0 is 18:00 on 31 December 1600, which is outside the range, so the
  // conversion must fail.
  EXPECT_FALSE(QORFileTimeToLocalTime(0, &local));
  EXPECT_EQ(local, untouched);
}

#endif

TEST(LocalTime, NowLiesBetweenTwoReadingsOfTheClock) {
  const time_t before = time(nullptr);
  const QORLocalTime now = QORLocalTimeNow();
  const time_t after = time(nullptr);
  struct tm fields {};
  fields.tm_year = now.Year - 1900;
  fields.tm_mon = now.Month - 1;
  fields.tm_mday = now.Day;
  fields.tm_hour = now.Hour;
  fields.tm_min = now.Minute;
  fields.tm_sec = now.Second;
  // -1 lets mktime decide whether daylight time applies; mktime also fills tm_wday, which the
  // reported day of week must match.
  fields.tm_isdst = -1;
  const time_t seconds = mktime(&fields);
  // The clock readings are whole seconds and the milliseconds are left out here, so the instant
  // must lie between them inclusive.
  EXPECT_LE(before, seconds);
  EXPECT_GE(after, seconds);
  EXPECT_LT(now.Milliseconds, 1000);
  EXPECT_EQ(now.DayOfWeek, fields.tm_wday);
}

}  // namespace
