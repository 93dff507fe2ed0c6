#include "platform/collation.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

#ifdef _WIN32
constexpr char16_t kSeparator = u'\\';

// The locale is the user's setting on Windows, not the environment's.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char*) {}
};
#else
constexpr char16_t kSeparator = u'/';

// Sets the locale variables for one test and puts them back afterwards.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* locale) {
    for (const char* variable : kVariables) {
      const char* value = getenv(variable);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(variable);
    }
    setenv("LC_ALL", locale, 1);
  }
  ~ScopedLocale() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        setenv(kVariables[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kVariables[i]);
      }
    }
  }

 private:
  static constexpr const char* kVariables[] = {"LC_ALL", "LC_COLLATE", "LANG"};
  std::vector<std::optional<std::string> > saved_;
};
#endif

// The text with each '/' written as the separator of paths.
std::u16string P(std::u16string_view text) {
  std::u16string path(text);
  for (char16_t& unit : path) {
    if (unit == u'/') unit = kSeparator;
  }
  return path;
}

std::string KeyOf(const QORCollator& collator, std::u16string_view text) {
  std::string key = "stale content that must be replaced";
  collator.SortKey(text, &key);
  return key;
}

int KeyOrder(const QORCollator& collator, std::u16string_view a, std::u16string_view b) {
  return Sign(KeyOf(collator, a).compare(KeyOf(collator, b)));
}

// Ignoring case ignores case and nothing else; with case only the very same
// text is the same name. Under both rules the order is total, and keys agree.
TEST(Collation, CaseRuleDecidesWhichNamesAreTheSame) {
  ScopedLocale locale("en_US.UTF-8");
  const QORCollator ignoringCase(false);
  const QORCollator withCase(true);
  struct Row {
    std::u16string A, B;
    bool SameIgnoringCase;
  };
  const std::vector<Row> table = {
      {u"Readme.txt", u"README.TXT", true},
      {u"\u00C4rger", u"\u00E4RGER", true},
      {u"same", u"same", true},
      {u"\u03A3\u0391\u03A3", u"\u03C3\u03B1\u03C2", true},  // Greek with final sigma
      {u"\u1E9E", u"\u00DF", true},                          // capital and small sharp s
      {u"\U00010400", u"\U00010428", true},                  // Deseret, beyond the first plane
      {u"\u01C4", u"\u01C6", true},                          // DŽ and dž
      {u"a", u"\uFF41", false},                              // full width
      {u"A", u"\uFF41", false},
      {u"x2", u"x\u00B2", false},  // superscript
      {u"fi", u"\uFB01", false},   // ligature
      {u"\u00E9", u"e", false},    // accents count
      {u"\u00C9", u"e", false},
      {u"cafe", u"caf\u00E9", false},
      {u"caf\u00E9", u"cafe\u0301", false},  // composed or not: not a case difference
      {u"stra\u00DFe", u"strasse", false},   // file systems that ignore case keep both
      {u"STRASSE", u"stra\u00DFe", false},
      {u"I", u"\u0131", false},  // dotless i is not the small of I outside Turkish
      {u"\u0130", u"i", false},
      {u"a-b", u"ab", false},  // punctuation counts
      {u"a b", u"ab", false},
      {u"x\xDCE9", u"x\xDCE8", false},  // names with different undecodable bytes
      {u"x\xDCE9", u"X\xDCE9", true},
      {P(u"a/b"), u"a-b", false},
      {P(u"Docs/x"), P(u"docs/X"), true},
      {P(u"Docs/x"), u"docs-x", false},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(std::string(row.A.begin(), row.A.end()) + " | " +
                 std::string(row.B.begin(), row.B.end()));
    EXPECT_EQ(ignoringCase.SameName(row.A, row.B), row.SameIgnoringCase);
    EXPECT_EQ(ignoringCase.SameName(row.B, row.A), row.SameIgnoringCase);
    EXPECT_EQ(withCase.SameName(row.A, row.B), row.A == row.B);
    for (const QORCollator* collator : {&ignoringCase, &withCase}) {
      const int order = Sign(collator->Compare(row.A, row.B));
      EXPECT_EQ(order == 0, row.A == row.B);
      EXPECT_EQ(order, -Sign(collator->Compare(row.B, row.A)));
      EXPECT_EQ(KeyOrder(*collator, row.A, row.B), order);
      EXPECT_EQ(KeyOrder(*collator, row.B, row.A), -order);
    }
  }
  EXPECT_TRUE(withCase.CaseSensitive());
  EXPECT_FALSE(ignoringCase.CaseSensitive());
}

#ifndef _WIN32
TEST(Collation, FollowsTheLocaleAndTreatsCAsRoot) {
  {
    ScopedLocale locale("sv_SE.UTF-8");
    const QORCollator swedish(false);
    EXPECT_GT(swedish.Compare(u"\u00E5", u"z"), 0);  // å after z in Swedish
    EXPECT_GT(KeyOrder(swedish, u"\u00E5", u"z"), 0);
  }
  for (const char* plain : {"C", "POSIX", "C.UTF-8"}) {
    SCOPED_TRACE(plain);
    ScopedLocale locale(plain);
    const QORCollator root(false);
    EXPECT_LT(root.Compare(u"\u00E5", u"z"), 0);
    // Ignoring case must still ignore case, and order letters as words do.
    EXPECT_TRUE(root.SameName(u"apple", u"APPLE"));
    EXPECT_LT(root.Compare(u"apple", u"Banana"), 0);
    EXPECT_LT(root.Compare(u"APPLE", u"banana"), 0);
  }
}

#endif

// Names of letters in both cases (also beyond the first plane), digits,
// punctuation, separators, accents, width and compatibility forms, and
// undecodable bytes. Characters beyond the first plane are never split: names
// from the file system hold no lone lead surrogate.
std::u16string RandomName(std::mt19937& random, int maxLength) {
  static const std::u16string kAlphabet =
      P(u"aAbBzZ09 ._-~!#$%&'()+,;=@[]^`{}/\u00E9\u00C9\u00DF\u00F1\u00E5\u0142\u4E2D"
        u"\xDC80\xDCE9\xDCFF\u0301\u1E9E\u03A3\u03C3\u03C2\u01C5\uFF41\uFF21\u00B2\u212A");
  static const std::u16string kBeyond[] = {u"\U00010400", u"\U00010428"};
  std::uniform_int_distribution<int> length(1, maxLength);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() + std::size(kBeyond) - 1);
  std::u16string name;
  for (int n = length(random); n > 0; --n) {
    const std::size_t k = pick(random);
    if (k < kAlphabet.size()) {
      name.push_back(kAlphabet[k]);
    } else {
      name += kBeyond[k - kAlphabet.size()];
    }
  }
  return name;
}

TEST(Collation, NameSortsBeforeEveryLongerNameThatBeginsWithIt) {
  ScopedLocale locale("en_US.UTF-8");
  std::mt19937 random(99);
  for (const bool caseSensitive : {false, true}) {
    SCOPED_TRACE(caseSensitive ? "with case" : "ignoring case");
    const QORCollator collator(caseSensitive);
    for (int round = 0; round < 3000; ++round) {
      const std::u16string name = RandomName(random, 14);
      const std::string nameKey = KeyOf(collator, name);
      for (std::size_t length = 1; length < name.size(); ++length) {
        const bool splitsPair =
            (name[length - 1] & 0xFC00) == 0xD800 && (name[length] & 0xFC00) == 0xDC00;
        if (splitsPair) continue;
        const std::u16string_view prefix(name.data(), length);
        ASSERT_LT(collator.Compare(prefix, name), 0) << round << ":" << length;
        ASSERT_GT(collator.Compare(name, prefix), 0) << round << ":" << length;
        ASSERT_LT(KeyOf(collator, prefix), nameKey) << round << ":" << length;
      }
    }
  }
}

TEST(Collation, DirectoryComesBeforeItsContentWhateverTheScript) {
  ScopedLocale locale("th_TH.UTF-8");
  // Names whose end interacts with what follows in the locale's rules: Thai
  // vowels that swap with the next consonant, trailing combining marks,
  // characters that collation ignores.
  const std::vector<std::u16string> directories = {
      u"\u0E40", u"a\u0301", u"a\u00AD", u"x\u0001", u"\u0E40\u0E01", u"-", u""};
  const std::vector<std::u16string> below = {P(u"/\u0E01"), P(u"/\u0316"), P(u"/"), P(u"/a/b"),
                                             P(u"/\u0001")};
  for (const bool caseSensitive : {false, true}) {
    const QORCollator collator(caseSensitive);
    for (const std::u16string& directory : directories) {
      for (const std::u16string& rest : below) {
        const std::u16string inside = directory + rest;
        EXPECT_LT(collator.Compare(directory, inside), 0);
        EXPECT_LT(KeyOrder(collator, directory, inside), 0);
      }
    }
  }
}

TEST(Collation, ContentOfADirectoryFollowsItDirectly) {
  ScopedLocale locale("en_US.UTF-8");
  std::vector<std::u16string> names = {u"a b",    P(u"a/x/y"), u"a-c", u"a",     u"a.b",
                                       P(u"a/x"), u"a0",       u"a!",  P(u"a/"), u"a\u00E9"};
  for (const bool caseSensitive : {false, true}) {
    const QORCollator collator(caseSensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&](const auto& a, const auto& b) { return collator.Compare(a, b) < 0; });
    const auto directory = std::find(names.begin(), names.end(), u"a");
    ASSERT_LE(directory + 4, names.end());
    // "a/" is the directory with an empty last component: it belongs to "a".
    EXPECT_EQ(std::vector<std::u16string>(directory + 1, directory + 4),
              (std::vector<std::u16string>{P(u"a/"), P(u"a/x"), P(u"a/x/y")}));
  }
}

// Names that differ only in case sit side by side in the order, in code-unit
// order, whatever else is sorted with them.
TEST(Collation, NamesDifferingOnlyInCaseAreNeighboursInCodeUnitOrder) {
  ScopedLocale locale("en_US.UTF-8");
  const QORCollator collator(false);
  std::mt19937 random(77);
  std::vector<std::u16string> names;
  for (int i = 0; i < 400; ++i) {
    const std::u16string name = RandomName(random, 5);
    names.push_back(name);
    std::u16string flipped = name;  // another spelling of it in case
    for (char16_t& unit : flipped) {
      if (unit >= u'a' && unit <= u'z') {
        unit = static_cast<char16_t>(unit - u'a' + u'A');
      } else if (unit >= u'A' && unit <= u'Z') {
        unit = static_cast<char16_t>(unit - u'A' + u'a');
      }
    }
    names.push_back(flipped);
    names.push_back(name + P(u"/") + flipped);
  }
  std::vector<std::string> keys;
  for (const std::u16string& name : names) keys.push_back(KeyOf(collator, name));
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::size_t twins = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::u16string& name = names[order[i]];
    std::size_t end = i + 1;
    while (end < order.size() && collator.SameName(name, names[order[end]])) {
      ASSERT_LE(names[order[end - 1]], names[order[end]]) << i;
      ++end;
    }
    twins += end - i - 1;
    for (std::size_t k = end; k < order.size(); ++k) {
      ASSERT_FALSE(collator.SameName(name, names[order[k]])) << i << " " << k;
    }
  }
  EXPECT_GT(twins, 300u);
}

TEST(Collation, SortKeysGiveTheOrderOfCompare) {
  ScopedLocale locale("de_DE.UTF-8");
  std::mt19937 random(4242);
  for (const bool caseSensitive : {false, true}) {
    SCOPED_TRACE(caseSensitive ? "with case" : "ignoring case");
    const QORCollator collator(caseSensitive);
    std::vector<std::u16string> names;
    for (int i = 0; i < 600; ++i) {
      std::u16string name = RandomName(random, 6);
      names.push_back(name);
      // Near neighbours: case variants, extensions, shared beginnings.
      std::u16string upper = name;
      for (char16_t& unit : upper) {
        if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
      }
      names.push_back(upper);
      names.push_back(name + P(u"/x"));
      names.push_back(name.substr(0, name.size() / 2) + u"b");
    }
    std::vector<std::string> keys;
    for (const std::u16string& name : names) keys.push_back(KeyOf(collator, name));
    for (std::size_t i = 0; i < names.size(); ++i) {
      for (std::size_t j = i; j < names.size(); j += 1 + (j % 7)) {
        ASSERT_EQ(Sign(collator.Compare(names[i], names[j])), Sign(keys[i].compare(keys[j])))
            << i << " " << j;
      }
    }
    // A sort by key is a sort by Compare: the order is consistent (transitive).
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    for (std::size_t i = 1; i < order.size(); ++i) {
      ASSERT_LE(collator.Compare(names[order[i - 1]], names[order[i]]), 0);
    }
  }
}

}  // namespace
