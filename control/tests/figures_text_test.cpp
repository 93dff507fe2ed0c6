// Sizes, counts and durations as the terminal and the window both write them.
#include "control/figures_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace std::chrono_literals;

// Each table pairs an input with its expected text, and the value streamed after each check names
// the failing row.
TEST(FiguresText, SizesCountsAndDurationsReadAsWords) {
  // Sizes switch units at 1000 with three significant figures: 999,500 rounds up to "1.00 MB"
  // rather than showing four digits of kB, and 400,000,000 shows no decimals.
  const struct {
    std::uint64_t Bytes;
    const char* Text;
  } kSizes[] = {
      {0, "0 bytes"},          {1, "1 byte"},
      {999, "999 bytes"},      {1000, "1.00 kB"},
      {1234, "1.23 kB"},       {99'949, "99.9 kB"},
      {400'000'000, "400 MB"}, {999'500, "1.00 MB"},
      {3'000'000, "3.00 MB"},  {1'000'000'000, "1.00 GB"},
      {UINT64_MAX, "18.4 EB"},
  };
  for (const auto& c : kSizes) EXPECT_EQ(QORByteSizeText(c.Bytes), c.Text) << c.Bytes;

  // Below 10 s the tenths are cut, not rounded: 449 ms is "0.4 s" and 9,999 ms is "9.9 s". From an
  // hour on, the seconds are dropped.
  const struct {
    std::chrono::milliseconds Duration;
    const char* Text;
  } kDurations[] = {
      {0ms, "0.0 s"},           {449ms, "0.4 s"},          {9'999ms, "9.9 s"},
      {10'000ms, "0 min 10 s"}, {125'000ms, "2 min 05 s"}, {3'725'000ms, "1 h 02 min"},
  };
  for (const auto& c : kDurations) {
    EXPECT_EQ(QORDurationText(c.Duration), c.Text) << c.Duration.count();
  }

  // Thousands are grouped with commas, and INT64_MIN, whose magnitude does not fit in a signed
  // 64-bit value, still prints in full.
  const struct {
    std::int64_t Count;
    const char* Text;
  } kCounts[] = {{0, "0"},          {7, "7"},
                 {999, "999"},      {1000, "1,000"},
                 {20000, "20,000"}, {1234567, "1,234,567"},
                 {-1234, "-1,234"}, {INT64_MIN, "-9,223,372,036,854,775,808"}};
  for (const auto& c : kCounts) EXPECT_EQ(QORCountText(c.Count), c.Text) << c.Count;
}

}  // namespace
