#include "engine/dir_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::unique_ptr<QORDirTreeItem> Item(std::u16string name, std::uint32_t attributes = 0) {
  auto item = std::make_unique<QORDirTreeItem>();
  item->RelativeName = std::move(name);
  item->Attributes = attributes;
  return item;
}

std::vector<std::u16string> SortedNames(const QORDirTree& tree) {
  std::vector<std::u16string> names;
  for (std::int32_t i = 0; i < tree.ItemCount; ++i) {
    names.push_back(tree.Sorted.Elements[i]->RelativeName);
  }
  return names;
}

// Names that stress the collation: case pairs, accents composed and not,
// punctuation, separators, digits, and lone surrogates from bytes that are not
// UTF-8.
std::vector<std::u16string> AwkwardNames(std::size_t count, unsigned seed) {
  const std::vector<std::u16string> parts = {
      u"a",  u"A",      u"b",      u"B",  u"\u00e9", u"e\u0301", u"E",      u"/",
      u"-",  u"_",      u"1",      u"10", u"2",      u".",       u" ",      u"\u00df",
      u"ss", u"\xDCFF", u"\xDC80", u"z",  u"Z",      u"\u00c5",  u"\u212b", u"~"};
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, parts.size() - 1);
  std::uniform_int_distribution<int> length(1, 6);
  std::vector<std::u16string> names;
  for (std::size_t i = 0; i < count; ++i) {
    std::u16string name;
    for (int k = length(random); k > 0; --k) name += parts[pick(random)];
    names.push_back(name);
    if (i % 7 == 0) names.push_back(name);  // duplicates must keep a consistent order
  }
  return names;
}

class SortItemsTest : public testing::TestWithParam<bool> {};

// The sort by precomputed keys must give exactly the order that sorting by
// CompareNames gives, equal names included.
TEST_P(SortItemsTest, KeyOrderIsTheOrderOfCompareNames) {
  const bool caseSensitive = GetParam();
  QORDirTree byKeys;
  QORDirTree byCompare;
  for (const std::u16string& name : AwkwardNames(3000, caseSensitive ? 7 : 11)) {
    byKeys.AppendItem(Item(name));
    byCompare.AppendItem(Item(name));
  }
  byKeys.SortItems(caseSensitive);

  byCompare.CaseSensitiveOrder = caseSensitive ? 1 : 0;
  byCompare.Sorted.Elements = std::make_unique<QORDirTreeItem*[]>(byCompare.ItemCount);
  byCompare.Sorted.ElementCount = byCompare.ItemCount;
  for (QORDirTreeItem* item = byCompare.FirstItem; item != nullptr; item = item->NextItem) {
    byCompare.Sorted.Elements[byCompare.Sorted.FillCount++] = item;
  }
  byCompare.Sorted.Sort(
      [](const void* context, const QORDirTreeItem* a, const QORDirTreeItem* b) {
        return static_cast<const QORDirTree*>(context)->CompareNames(*a, *b);
      },
      &byCompare);

  EXPECT_EQ(SortedNames(byKeys), SortedNames(byCompare));
  EXPECT_EQ(byKeys.Sorted.FillCount, 0);
  for (std::int32_t i = 1; i < byKeys.ItemCount; ++i) {
    ASSERT_LE(byKeys.CompareNames(*byKeys.Sorted.Elements[i - 1], *byKeys.Sorted.Elements[i]), 0)
        << i;
  }
}

TEST_P(SortItemsTest, DirectoryComesBeforeItsContents) {
  QORDirTree tree;
  for (const char16_t* name : {u"a/b/c", u"a-b", u"a/b", u"ab", u"a", u"a/a"}) {
    tree.AppendItem(Item(name));
  }
  tree.SortItems(GetParam());
  const std::vector<std::u16string> names = SortedNames(tree);
  const auto position = [&](std::u16string_view name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  EXPECT_LT(position(u"a"), position(u"a/a"));
  EXPECT_LT(position(u"a/a"), position(u"a/b"));
  EXPECT_LT(position(u"a/b"), position(u"a/b/c"));
}

// The order never depends on the order in which the entries were found: names
// that differ only in case, too, come in one fixed order.
TEST_P(SortItemsTest, OrderDoesNotDependOnTheOrderFound) {
  std::vector<std::u16string> names = {
      u"readme", u"b", u"README",        u"ReadMe/x",      u"Readme",        u"readme/x",
      u"ReadMe", u"a", u"\u00C9t\u00E9", u"\u00E9T\u00C9", u"\u00E9t\u00E9", u"ReadMe/X"};
  std::vector<std::u16string> firstOrder;
  for (int round = 0; round < 2; ++round) {
    QORDirTree tree;
    for (const std::u16string& name : names) tree.AppendItem(Item(name));
    tree.SortItems(GetParam());
    const std::vector<std::u16string> sorted = SortedNames(tree);
    if (round == 0) {
      firstOrder = sorted;
    } else {
      EXPECT_EQ(sorted, firstOrder);
    }
    std::reverse(names.begin(), names.end());
  }
  // Names that are the same under the rule are neighbours, in code-unit order.
  QORDirTree rule;
  rule.CaseSensitiveOrder = GetParam() ? 1 : 0;
  std::size_t largestGroup = 0;
  for (std::size_t i = 0; i < firstOrder.size(); ++i) {
    const auto item = Item(firstOrder[i]);
    std::size_t end = i + 1;
    while (end < firstOrder.size() && rule.SameName(*item, *Item(firstOrder[end]))) ++end;
    largestGroup = std::max(largestGroup, end - i);
    EXPECT_TRUE(std::is_sorted(firstOrder.begin() + i, firstOrder.begin() + end));
    for (std::size_t k = end; k < firstOrder.size(); ++k) {
      EXPECT_FALSE(rule.SameName(*item, *Item(firstOrder[k]))) << i << " " << k;
    }
  }
  EXPECT_EQ(largestGroup, GetParam() ? 1u : 4u);  // README, ReadMe, Readme, readme
}

INSTANTIATE_TEST_SUITE_P(CaseRules, SortItemsTest, testing::Values(false, true));

// The order is total under both rules; ignoring case, names that differ only
// in case are the same name.
TEST(CompareNamesTest, CaseRuleDecidesWhetherNamesDifferingInCaseAreTheSame) {
  QORDirTree tree;
  tree.AppendItem(Item(u"Readme.txt"));
  tree.AppendItem(Item(u"README.TXT"));
  const QORDirTreeItem& first = *tree.FirstItem;
  const QORDirTreeItem& last = *tree.LastItem;
  tree.SortItems(false);
  EXPECT_TRUE(tree.SameName(first, last));
  EXPECT_GT(tree.CompareNames(first, last), 0);  // by code units: 'e' after 'E'
  EXPECT_LT(tree.CompareNames(last, first), 0);
  tree.SortItems(true);
  EXPECT_FALSE(tree.SameName(first, last));
  EXPECT_NE(tree.CompareNames(first, last), 0);
  EXPECT_TRUE(tree.SameName(first, first));
}

TEST(CompareNamesTest, EmptyTreeSortsToNothing) {
  QORDirTree tree;
  tree.SortItems(true);
  EXPECT_EQ(tree.Sorted.Elements, nullptr);
  EXPECT_EQ(tree.Sorted.ElementCount, 0);
}

// Sizes around the run length and the merge widths, so the sorted data ends
// in either array and the last blocks are ragged.
TEST(QORSortTest, SortsEverySizeIntoAscendingOrder) {
  std::mt19937 random(3);
  for (std::int32_t n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100, 257}) {
    std::vector<std::unique_ptr<QORDirTreeItem>> items;
    QORSort sort;
    sort.Elements = std::make_unique<QORDirTreeItem*[]>(n);
    sort.ElementCount = n;
    std::vector<std::uint32_t> expected;
    for (std::int32_t i = 0; i < n; ++i) {
      items.push_back(Item(u"", static_cast<std::uint32_t>(random() % 50)));
      expected.push_back(items.back()->Attributes);
      sort.Elements[i] = items.back().get();
    }
    sort.Sort(
        [](const void*, const QORDirTreeItem* a, const QORDirTreeItem* b) {
          return static_cast<std::int32_t>(a->Attributes) -
                 static_cast<std::int32_t>(b->Attributes);
        },
        nullptr);
    std::sort(expected.begin(), expected.end());
    std::vector<std::uint32_t> actual;
    for (std::int32_t i = 0; i < n; ++i) actual.push_back(sort.Elements[i]->Attributes);
    EXPECT_EQ(actual, expected) << "n = " << n;
  }
}

TEST(QORDirTreeTest, ClearingUnlinksPartnersInTheOtherTree) {
  QORDirTree master;
  QORDirTree mirror;
  master.AppendItem(Item(u"a"));
  mirror.AppendItem(Item(u"a"));
  master.FirstItem->Partner = mirror.FirstItem;
  mirror.FirstItem->Partner = master.FirstItem;
  master.ClearTree();
  EXPECT_EQ(master.ItemCount, 0);
  EXPECT_EQ(master.FirstItem, nullptr);
  EXPECT_EQ(master.LastItem, nullptr);
  EXPECT_EQ(mirror.FirstItem->Partner, nullptr);
}

TEST(QORDirTreeTest, AppendingReleasesTheSortedArray) {
  QORDirTree tree;
  tree.AppendItem(Item(u"b"));
  tree.AppendItem(Item(u"a"));
  tree.SortItems(true);
  ASSERT_EQ(tree.Sorted.ElementCount, 2);
  tree.AppendItem(Item(u"c"));
  EXPECT_EQ(tree.Sorted.Elements, nullptr);
  EXPECT_EQ(tree.Sorted.ElementCount, 0);
  EXPECT_EQ(tree.ItemCount, 3);
  EXPECT_EQ(tree.LastItem->PrevItem->RelativeName, u"a");
  EXPECT_EQ(tree.LastItem->OwnerTree, &tree);
}

}  // namespace
