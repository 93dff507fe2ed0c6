/*
 * Tests QORListItems, a store of text lines with colours, numbered from zero in the order they are
 * added. It covers empty and cleared stores, line numbers out of range returning null, the store
 * keeping its own copy of each text, and 70,000 lines each reachable as a distinct record.
 */
#include "core/log_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

std::u16string LineText(std::uint32_t number) {
  std::u16string text = u"line ";
  for (const char digit : std::to_string(number)) text += static_cast<char16_t>(digit);
  return text;
}

TEST(LogStore, EmptyStoreHasNoLines) {
  QORListItems store;
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_EQ(store.GetLine(0), nullptr);
  // Clearing a store that is already empty leaves it usable and still empty.
  store.ClearLines();
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_EQ(store.GetLine(0), nullptr);
}

TEST(LogStore, LinesAreNumberedInOrderAndHoldTheirOwnText) {
  QORListItems store;
  std::u16string text = u"Copy file - /srv/a\u00e9";
  store.AddLine(text, 0x00FFC0C0);
  // Changing the caller's string after AddLine must not reach the stored line.
  text[0] = u'X';  // the store keeps its own copy
  store.AddLine(u"", 0);

  ASSERT_EQ(store.Count(), 2u);
  ASSERT_NE(store.GetLine(0), nullptr);
  EXPECT_EQ(store.GetLine(0)->Text, u"Copy file - /srv/a\u00e9");
  EXPECT_EQ(store.GetLine(0)->Color, 0x00FFC0C0);
  ASSERT_NE(store.GetLine(1), nullptr);
  EXPECT_EQ(store.GetLine(1)->Text, u"");
  EXPECT_EQ(store.GetLine(2), nullptr);
  // The largest possible line number gives null rather than a wrapped index.
  EXPECT_EQ(store.GetLine(0xFFFFFFFFu), nullptr);
}

TEST(LogStore, ClearedStoreNumbersNewLinesFromZeroAgain) {
  QORListItems store;
  for (std::uint32_t n = 0; n < 300; ++n) store.AddLine(u"old " + LineText(n), 1);
  store.ClearLines();
  EXPECT_EQ(store.Count(), 0u);
  EXPECT_EQ(store.GetLine(0), nullptr);

  for (std::uint32_t n = 0; n < 300; ++n) store.AddLine(LineText(n), static_cast<std::int32_t>(n));
  ASSERT_EQ(store.Count(), 300u);
  EXPECT_EQ(store.GetLine(0)->Text, LineText(0));
  EXPECT_EQ(store.GetLine(256)->Text, LineText(256));
  EXPECT_EQ(store.GetLine(299)->Color, 299);
  EXPECT_EQ(store.GetLine(300), nullptr);
}

TEST(LogStore, EveryLineStaysReachableAcrossThreeLevels) {
  constexpr std::uint32_t kLines = 70'000;
  QORListItems store;
  for (std::uint32_t n = 0; n < kLines; ++n)
    store.AddLine(LineText(n), static_cast<std::int32_t>(n));
  ASSERT_EQ(store.Count(), kLines);
  // Collecting the returned pointers shows that no two line numbers share one record.
  std::set<const QORListItemsData*> distinct;
  for (std::uint32_t n = 0; n < kLines; ++n) {
    const QORListItemsData* const line = store.GetLine(n);
    ASSERT_NE(line, nullptr) << n;
    ASSERT_EQ(line->Text, LineText(n));
    ASSERT_EQ(line->Color, static_cast<std::int32_t>(n));
    distinct.insert(line);
  }
  EXPECT_EQ(distinct.size(), kLines);
  EXPECT_EQ(store.GetLine(kLines), nullptr);
}

}  // namespace
