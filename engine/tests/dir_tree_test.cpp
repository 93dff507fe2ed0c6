#include "engine/dir_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fs/path.h"

namespace {

// Names in these tests are written with '/'; the tree's relative names hold
// the platform's separator.
std::u16string Slashed(std::u16string name) {
  std::replace(name.begin(), name.end(), kQORPathSeparator, u'/');
  return name;
}

// Adds an entry below the directory at the given relative name ("" for the
// root), which must be in the tree already; gives its index.
std::uint32_t Add(QORDirTree& tree, std::u16string_view relativeName,
                  std::uint32_t attributes = 0) {
  const std::size_t separator = relativeName.rfind(u'/');
  std::uint32_t parent = kQORNoParent;
  if (separator != std::u16string_view::npos) {
    const std::u16string_view directory = relativeName.substr(0, separator);
    std::u16string name;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(tree.ItemCount); ++i) {
      if (Slashed(std::u16string(tree.RelativeName(tree.Item(i), &name))) == directory) parent = i;
    }
    EXPECT_NE(parent, kQORNoParent) << "no directory for the entry";
  }
  const std::u16string_view name =
      separator == std::u16string_view::npos ? relativeName : relativeName.substr(separator + 1);
  QORDirTreeItem& item = tree.AppendItem(parent, name);
  item.Attributes = attributes;
  return static_cast<std::uint32_t>(tree.ItemCount - 1);
}

std::vector<std::u16string> SortedNames(const QORDirTree& tree) {
  std::vector<std::u16string> names;
  std::u16string name;
  for (std::int32_t i = 0; i < tree.ItemCount; ++i) {
    names.push_back(Slashed(std::u16string(tree.RelativeName(*tree.Sorted.Elements[i], &name))));
  }
  return names;
}

// Every relative name of the tree, sorted by the collator's own comparison.
std::vector<std::u16string> CollatorOrder(const QORDirTree& tree, bool caseSensitive) {
  std::vector<std::u16string> names;
  std::u16string name;
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(tree.ItemCount); ++i) {
    names.emplace_back(tree.RelativeName(tree.Item(i), &name));
  }
  const QORCollator collator(caseSensitive);
  std::sort(names.begin(), names.end(),
            [&](const auto& a, const auto& b) { return collator.Compare(a, b) < 0; });
  for (std::u16string& name : names) name = Slashed(name);
  return names;
}

// Name parts that stress the collation: case pairs, accents composed and not
// (é and e + combining acute, Å and the angstrom sign), punctuation that
// sorts around the separator, digits, names that begin others, and lone
// surrogates that stand for bytes that are not UTF-8.
const std::vector<std::u16string> kParts = {
    u"a",  u"A",      u"b",      u"B",      u"\u00e9", u"e\u0301", u"E",       u"-",
    u"_",  u"1",      u"10",     u"2",      u".",      u" ",       u"\u00df",  u"ss",
    u"SS", u"\xDCFF", u"\xDC80", u"\xDC81", u"z",      u"Z",       u"\u00c5",  u"\u212b",
    u"~",  u"!",      u"ab",     u"Ab",     u"a.b",    u"a-b",     u"\u00C9t", u"\u00e9T"};

// The spelling of a part that the collator cannot tell from it: canonically
// equivalent, or differing only in case.
std::u16string Twin(const std::u16string& part) {
  static const std::vector<std::pair<std::u16string, std::u16string>> kTwins = {
      {u"\u00e9", u"e\u0301"}, {u"\u00c5", u"\u212b"}, {u"a", u"A"},   {u"b", u"B"},
      {u"ss", u"SS"},          {u"z", u"Z"},           {u"ab", u"Ab"}, {u"\u00C9t", u"\u00e9T"}};
  for (const auto& [one, other] : kTwins) {
    if (part == one) return other;
    if (part == other) return one;
  }
  return part;
}

// A tree of random depth and width whose names within one directory are
// distinct texts but often the same to the collator: a name is often its
// previous sibling's with one part spelled otherwise.
void AddRandomTree(QORDirTree& tree, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> part(0, kParts.size() - 1);
  std::uniform_int_distribution<int> parts(1, 3);
  std::uniform_int_distribution<int> width(1, 9);
  struct Directory {
    std::uint32_t Index;
    int Depth;
  };
  std::vector<Directory> directories = {{kQORNoParent, 0}};
  for (std::size_t d = 0; d < directories.size(); ++d) {
    const Directory directory = directories[d];
    std::set<std::u16string> names;
    std::vector<std::u16string> previous;
    for (int k = width(random); k > 0; --k) {
      std::vector<std::u16string> chosen;
      if (!previous.empty() && random() % 2 == 0) {
        chosen = previous;
        std::u16string& changed = chosen[random() % chosen.size()];
        changed = Twin(changed);
      } else {
        for (int p = parts(random); p > 0; --p) chosen.push_back(kParts[part(random)]);
      }
      std::u16string name;
      for (const std::u16string& piece : chosen) name += piece;
      if (!names.insert(name).second) continue;
      previous = chosen;
      const bool isDirectory = directory.Depth < 3 && random() % 3 == 0;
      QORDirTreeItem& item = tree.AppendItem(directory.Index, name);
      item.Attributes = isDirectory ? 0x10 : 0;
      if (isDirectory) {
        directories.push_back(
            {static_cast<std::uint32_t>(tree.ItemCount - 1), directory.Depth + 1});
      }
    }
  }
}

class SortItemsTest : public testing::TestWithParam<bool> {};

// Sorting each directory's entries by their own names and placing each
// directory's contents right after it gives exactly the order in which the
// collator puts the whole relative names, under both case rules.
TEST_P(SortItemsTest, OrderIsTheCollatorsOrderOfTheRelativeNames) {
  const bool caseSensitive = GetParam();
  for (unsigned seed = 1; seed <= 40; ++seed) {
    QORDirTree tree;
    AddRandomTree(tree, seed);
    tree.SortItems(caseSensitive);
    ASSERT_EQ(tree.Sorted.ElementCount, tree.ItemCount);
    EXPECT_EQ(SortedNames(tree), CollatorOrder(tree, caseSensitive)) << "seed " << seed;
    EXPECT_EQ(tree.Sorted.FillCount, 0);
  }
}

// The directories that the collator cannot tell apart hold entries whose
// order interleaves: a\u0301/x, then \u00e1/y, then a\u0301/z; ignoring case,
// A/x, a/y, A/z. Such contents are sorted on their whole names.
TEST_P(SortItemsTest, ContentsOfDirectoriesTheCollatorFindsEqualInterleave) {
  const bool caseSensitive = GetParam();
  QORDirTree tree;
  for (const char16_t* name :
       {u"a\u0301", u"\u00e1", u"A", u"a", u"b", u"\u00e1/y", u"a\u0301/z", u"a\u0301/x", u"A/z",
        u"a/y", u"A/x", u"a/y/deep", u"a\u0301/x/deep", u"B"}) {
    const bool directory = std::u16string_view(name).find(u'/') == std::u16string_view::npos &&
                           std::u16string_view(name) != u"b" && std::u16string_view(name) != u"B";
    Add(tree, name, directory ? 0x10 : 0);
  }
  tree.SortItems(caseSensitive);
  const std::vector<std::u16string> sorted = SortedNames(tree);
  EXPECT_EQ(sorted, CollatorOrder(tree, caseSensitive));
  const auto position = [&](std::u16string_view name) {
    return std::find(sorted.begin(), sorted.end(), name) - sorted.begin();
  };
  EXPECT_LT(position(u"a\u0301/x"), position(u"\u00e1/y"));
  EXPECT_LT(position(u"\u00e1/y"), position(u"a\u0301/z"));
  if (!caseSensitive) {
    EXPECT_LT(position(u"A/x"), position(u"a/y"));
    EXPECT_LT(position(u"a/y"), position(u"A/z"));
  }
}

TEST_P(SortItemsTest, DirectoryComesBeforeItsContents) {
  QORDirTree tree;
  for (const char16_t* name : {u"a-b", u"ab", u"a", u"a/b", u"a/a", u"a/b/c", u"a.b"}) {
    Add(tree, name, 0x10);
  }
  tree.SortItems(GetParam());
  EXPECT_EQ(SortedNames(tree),
            (std::vector<std::u16string>{u"a", u"a/a", u"a/b", u"a/b/c", u"a-b", u"a.b", u"ab"}));
}

// The order never depends on the order in which the entries were found: names
// that differ only in case, too, come in one fixed order.
TEST_P(SortItemsTest, OrderDoesNotDependOnTheOrderFound) {
  std::vector<std::u16string> names = {u"readme",       u"b", u"README",        u"Readme",
                                       u"ReadMe",       u"a", u"\u00C9t\u00E9", u"\u00E9T\u00C9",
                                       u"\u00E9t\u00E9"};
  std::vector<std::u16string> firstOrder;
  for (int round = 0; round < 2; ++round) {
    QORDirTree tree;
    for (const std::u16string& name : names) Add(tree, name, 0x10);
    for (const char16_t* inner : {u"ReadMe/x", u"readme/x", u"ReadMe/X"}) Add(tree, inner);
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
    std::size_t end = i + 1;
    while (end < firstOrder.size() && rule.SameName(firstOrder[i], firstOrder[end])) ++end;
    largestGroup = std::max(largestGroup, end - i);
    EXPECT_TRUE(std::is_sorted(firstOrder.begin() + i, firstOrder.begin() + end));
    for (std::size_t k = end; k < firstOrder.size(); ++k) {
      EXPECT_FALSE(rule.SameName(firstOrder[i], firstOrder[k])) << i << " " << k;
    }
  }
  EXPECT_EQ(largestGroup, GetParam() ? 1u : 4u);  // README, ReadMe, Readme, readme
}

INSTANTIATE_TEST_SUITE_P(CaseRules, SortItemsTest, testing::Values(false, true));

// The order is total under both rules; ignoring case, names that differ only
// in case are the same name.
TEST(CompareNamesTest, CaseRuleDecidesWhetherNamesDifferingInCaseAreTheSame) {
  QORDirTree tree;
  Add(tree, u"Readme.txt");
  tree.SortItems(false);
  EXPECT_TRUE(tree.SameName(u"Readme.txt", u"README.TXT"));
  EXPECT_GT(tree.CompareNames(u"Readme.txt", u"README.TXT"), 0);  // by code units: 'e' after 'E'
  EXPECT_LT(tree.CompareNames(u"README.TXT", u"Readme.txt"), 0);
  tree.SortItems(true);
  EXPECT_FALSE(tree.SameName(u"Readme.txt", u"README.TXT"));
  EXPECT_NE(tree.CompareNames(u"Readme.txt", u"README.TXT"), 0);
  EXPECT_TRUE(tree.SameName(u"Readme.txt", u"Readme.txt"));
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
    std::vector<QORDirTreeItem> items(static_cast<std::size_t>(n));
    QORSort sort;
    sort.Elements = std::make_unique<QORDirTreeItem*[]>(n);
    sort.ElementCount = n;
    std::vector<std::uint32_t> expected;
    for (std::int32_t i = 0; i < n; ++i) {
      items[i].Attributes = static_cast<std::uint32_t>(random() % 50);
      expected.push_back(items[i].Attributes);
      sort.Elements[i] = &items[i];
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
  QORDirTreeItem& inMaster = master.AppendItem(kQORNoParent, u"a");
  QORDirTreeItem& inMirror = mirror.AppendItem(kQORNoParent, u"a");
  QORDirTreeItem& equal = mirror.AppendItem(kQORNoParent, u"b");
  inMaster.Partner = &inMirror;
  inMirror.Partner = &inMaster;
  equal.Partner = &equal;
  master.ClearTree();
  EXPECT_EQ(master.ItemCount, 0);
  EXPECT_EQ(inMirror.Partner, nullptr);
  EXPECT_EQ(equal.Partner, &equal);
  mirror.ClearTree();
  EXPECT_EQ(mirror.ItemCount, 0);
}

// Names are kept once per entry and rebuilt whole: by the tree, and by a
// builder that walks items of different directories in any order.
TEST(QORDirTreeTest, RelativeNamesAreRebuiltFromTheEntriesOnTheWay) {
  QORDirTree tree;
  Add(tree, u"top", 0x10);
  Add(tree, u"top/\u00e9t\u00e9", 0x10);
  Add(tree, u"top/\u00e9t\u00e9/\xDCFF file");
  Add(tree, u"top/second");
  Add(tree, u"other");
  // Enough entries to fill more than one block of items and of names.
  std::vector<std::u16string> expected = {
      u"top", u"top/\u00e9t\u00e9", u"top/\u00e9t\u00e9/\xDCFF file", u"top/second", u"other"};
  for (int i = 0; i < 9000; ++i) {
    const std::u16string name = u"top/\u00e9t\u00e9/" + std::u16string(20, u'n') +
                                static_cast<char16_t>(u'A' + i % 26) +
                                std::u16string(1, u'0' + i % 10);
    expected.push_back(name);
    tree.AppendItem(1, std::u16string_view(name).substr(8));  // after "top/été/"
  }
  ASSERT_EQ(tree.ItemCount, static_cast<std::int32_t>(expected.size()));
  std::u16string buffer;
  QORNameBuilder builder(tree, u"/root/");
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    const auto i = static_cast<std::uint32_t>(random() % expected.size());
    EXPECT_EQ(Slashed(std::u16string(tree.RelativeName(tree.Item(i), &buffer))), expected[i]);
    EXPECT_EQ(Slashed(std::u16string(builder.Path(tree.Item(i)))), u"/root/" + expected[i]);
    EXPECT_EQ(Slashed(std::u16string(builder.RelativeName(tree.Item(i)))), expected[i]);
  }
  EXPECT_EQ(tree.Name(tree.Item(2)), u"\xDCFF file");
  EXPECT_EQ(tree.Item(2).Parent, 1u);
}

TEST(QORDirTreeTest, AppendingReleasesTheSortedArrayAndChecksTheParent) {
  QORDirTree tree;
  Add(tree, u"b");
  Add(tree, u"a");
  tree.SortItems(true);
  ASSERT_EQ(tree.Sorted.ElementCount, 2);
  Add(tree, u"c");
  EXPECT_EQ(tree.Sorted.Elements, nullptr);
  EXPECT_EQ(tree.Sorted.ElementCount, 0);
  EXPECT_EQ(tree.ItemCount, 3);
  // A parent must be in the tree before its entries, so the links end at the root.
  EXPECT_THROW(tree.AppendItem(3, u"x"), std::invalid_argument);
  EXPECT_THROW(tree.AppendItem(0, std::u16string(70000, u'x')), std::length_error);
  EXPECT_EQ(tree.ItemCount, 3);
}

}  // namespace
