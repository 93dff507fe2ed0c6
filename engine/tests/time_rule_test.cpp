/*
 * Tests for TimesDiffer, which decides whether a master and a mirror time count as different.
 * ItemAt turns a wall-clock Stamp into a QORItemTime whose stored file time and local fields
 * agree. A parameterised table then checks the DOS rule: up to 2 s apart, or an hour plus or minus
 * 2 s, counts as the same, and so does a year outside the rule's range. Separate tests cover a
 * packed DOS time against a file time, and snapshot items that carry no local fields.
 */
#include "engine/time_rule.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/dir_tree.h"

namespace {

// Calendar fields with Month counting from 1, since ItemAt hands them to chrono's year/month/day.
struct Stamp {
  int Year, Month, Day, Hour, Minute, Second;
};

// A time whose local reading is the stamp and whose stored file time is the
// same wall-clock reading taken as UTC, so distances agree with the fields.
QORItemTime ItemAt(const Stamp& stamp) {
  using namespace std::chrono;
  // Days since the Unix epoch; for 2021-06-15 this is 18793, which gives 1'623'715'200 s, and noon
  // adds 43200 to reach the 1'623'758'400 used further down.
  const sys_days day{year{stamp.Year} / stamp.Month / stamp.Day};
  // The product is taken in 64 bits, so dates well past 2038 still fit.
  const std::int64_t seconds = day.time_since_epoch().count() * std::int64_t{86400} +
                               stamp.Hour * 3600 + stamp.Minute * 60 + stamp.Second;
  QORItemTime item;
  item.StoredTime = QORFileTimeFromUnix(seconds, 0);
  item.LocalTime.Year = static_cast<std::uint16_t>(stamp.Year);
  item.LocalTime.Month = static_cast<std::uint16_t>(stamp.Month);
  item.LocalTime.Day = static_cast<std::uint16_t>(stamp.Day);
  item.LocalTime.Hour = static_cast<std::uint16_t>(stamp.Hour);
  item.LocalTime.Minute = static_cast<std::uint16_t>(stamp.Minute);
  item.LocalTime.Second = static_cast<std::uint16_t>(stamp.Second);
  return item;
}

// What is printed when a case fails; DosTime turns the tolerant rule on; Differ is the expected
// verdict.
struct TimeCase {
  const char* What;
  Stamp Master;
  Stamp Mirror;
  bool DosTime;
  bool Differ;
};

class TimesDifferTest : public testing::TestWithParam<TimeCase> {};

TEST_P(TimesDifferTest, Decides) {
  const TimeCase& c = GetParam();
  EXPECT_EQ(TimesDiffer(ItemAt(c.Master), ItemAt(c.Mirror), c.DosTime), c.Differ) << c.What;
}

const Stamp kNoon{2021, 6, 15, 12, 0, 0};

// Worked cases: 13:00:02 is 3602 s after noon, within an hour plus 2 s, so it is the same;
// 13:00:03 is 3603 s and differs. The last case is 2 s apart yet differs, because every
// broken-down field changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimesDifferTest,
    testing::Values(
        TimeCase{"equal times", kNoon, kNoon, true, false},
        TimeCase{"without the DOS rule any difference counts",
                 kNoon,
                 {2021, 6, 15, 12, 0, 1},
                 false,
                 true},
        TimeCase{"FAT keeps even seconds: 1 s", kNoon, {2021, 6, 15, 12, 0, 1}, true, false},
        TimeCase{"2 s apart", kNoon, {2021, 6, 15, 11, 59, 58}, true, false},
        TimeCase{"3 s apart", kNoon, {2021, 6, 15, 12, 0, 3}, true, true},
        TimeCase{"a daylight-saving hour", kNoon, {2021, 6, 15, 13, 0, 0}, true, false},
        TimeCase{"an hour and 2 s", kNoon, {2021, 6, 15, 13, 0, 2}, true, false},
        TimeCase{"an hour less 2 s", kNoon, {2021, 6, 15, 12, 59, 58}, true, false},
        TimeCase{"an hour and 3 s", kNoon, {2021, 6, 15, 13, 0, 3}, true, true},
        TimeCase{"two hours", kNoon, {2021, 6, 15, 14, 0, 0}, true, true},
        TimeCase{"a day", kNoon, {2021, 6, 16, 12, 0, 0}, true, true},
        TimeCase{
            "a year before 1980 counts as the same", {1979, 1, 1, 0, 0, 0}, kNoon, true, false},
        TimeCase{"a year after 2035 counts as the same", kNoon, {2036, 3, 4, 5, 6, 7}, true, false},
        TimeCase{"all six fields differ: different even 2 s apart",
                 {2019, 12, 31, 23, 59, 59},
                 {2020, 1, 1, 0, 0, 1},
                 true,
                 true}));

// The packed stored value cannot be compared with a file time, so only the local fields decide:
// 13:00:01 against noon is the same, but minute 5 makes them differ.
TEST(TimesDifferTest, MixedKindsUseTheBrokenDownTimes) {
  QORItemTime fileTime = ItemAt(kNoon);
  QORItemTime packed = ItemAt({2021, 6, 15, 13, 0, 1});
  packed.TimeIsFileTime = 0;
  packed.StoredTime = 0x12345678;  // a packed date, not comparable with a file time
  EXPECT_FALSE(TimesDiffer(fileTime, packed, true));
  packed.LocalTime.Minute = 5;
  EXPECT_TRUE(TimesDiffer(fileTime, packed, true));
}

// Snapshot items keep no local time: it is read from the stored time when the
// DOS rule needs it, in the host's zone for a file time, as packed for a DOS time.
TEST(TimesDifferTest, ItemsGetTheirLocalTimesFromTheStoredTimes) {
  QORDirTreeItem master;
  master.StoredTime = QORFileTimeFromUnix(1'623'758'400, 0);  // 2021-06-15 12:00 UTC
  QORDirTreeItem mirror = master;
  // File times count 100 ns ticks, so 3600 × 10'000'000 ticks is one hour.
  mirror.StoredTime += 3600ull * 10'000'000;  // an hour later: a daylight-saving shift
  EXPECT_FALSE(TimesDiffer(master, mirror, true));
  EXPECT_TRUE(TimesDiffer(master, mirror, false));
  mirror.StoredTime += 3ull * 10'000'000;
  EXPECT_TRUE(TimesDiffer(master, mirror, true));
  QORLocalTime expected;
  // The expected value comes from the same conversion, so this check holds in any host zone.
  ASSERT_TRUE(QORFileTimeToLocalTime(master.StoredTime, &expected));
  EXPECT_EQ(QORItemLocalTime(master), expected);

  QORDirTreeItem packed;
  packed.TimeIsFileTime = 0;
  // 2021-06-15 13:00:02: date (41 << 9 | 6 << 5 | 15), time (13 << 11 | 0 << 5 | 1).
  packed.StoredTime = (std::uint64_t{(41u << 9) | (6u << 5) | 15u} << 16) | ((13u << 11) | 1u);
  // The DOS year counts from 1980, so 41 gives 2021, and seconds are stored halved, so 1 reads as
  // 2 s.
  EXPECT_EQ(QORItemLocalTime(packed), (QORLocalTime{2021, 6, 0, 15, 13, 0, 2, 0}));
}

}  // namespace
