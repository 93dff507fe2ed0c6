/*
 * Tests of the path helpers, driven by tables of input and expected output, and of temporary
 * names. P rewrites each '/' to the platform's separator, so one shared row means the same thing
 * on every platform. Rows that only hold on one platform are appended under `_WIN32` or its
 * absence. The last test checks that two fresh temporary names differ and are recognised, while
 * near misses are not.
 */
#include "fs/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/temp_name.h"

namespace {

// One case: the path given to the helper under test and the result it must return.
struct Row {
  std::u16string Path;
  std::u16string Expected;
};

// The text with each '/' written as the platform's separator.
std::u16string P(std::u16string_view text) {
  std::u16string path(text);
  for (char16_t& unit : path) {
    if (unit == u'/') unit = kQORPathSeparator;
  }
  return path;
}

// Rows of the same meaning everywhere, then those of one platform: its
// separator is the only one, and only Windows has drive colons.
TEST(Path, ExtractPathKeepsEverythingUpToTheLastSeparator) {
  // The result keeps everything up to the last separator, so "a//b" keeps both separators. Lone
  // surrogate units pass through unchanged.
  std::vector<Row> table = {
      {P(u"/dir/file.txt"), P(u"/dir/")},
      {P(u"/dir/"), P(u"/dir/")},
      {u"file", u""},
      {u"", u""},
      {P(u"/"), P(u"/")},
      {P(u"a//b"), P(u"a//")},
      {P(u"\xDCFF/\xDCFE"), P(u"\xDCFF/")},
  };
#ifdef _WIN32
  table.insert(table.end(), {{u"C:file", u"C:"},
                             {u"C:\\dir\\file.txt", u"C:\\dir\\"},
                             {u"C:\\dir\\", u"C:\\dir\\"},
                             {u"dir/file", u""}});
#else
  // Here backslash and colon are ordinary name characters, so these paths hold no separator and
  // the result is empty.
  table.insert(table.end(), {{u"C:file", u""}, {u"dir\\file", u""}});
#endif
  for (const Row& row : table) {
    EXPECT_EQ(QORExtractPath(row.Path), row.Expected)
        << std::string(row.Path.begin(), row.Path.end());
  }
}

TEST(Path, AddBackslashAppendsOneSeparator) {
  std::vector<Row> table = {
      {u"", P(u"/")},
      {P(u"/"), P(u"/")},
      {P(u"/dir"), P(u"/dir/")},
      {P(u"/dir/"), P(u"/dir/")},
      {P(u"dir//"), P(u"dir//")},
      {u"C:", P(u"C:/")},
  };
#ifdef _WIN32
  table.insert(table.end(), {{u"C:\\dir\\", u"C:\\dir\\"}, {u"C:/dir", u"C:/dir\\"}});
#else
  // The backslash is not a separator here, so a separator is still appended after it.
  table.insert(table.end(), {{u"dir\\", u"dir\\/"}});
#endif
  for (const Row& row : table) {
    EXPECT_EQ(QORAddBackslash(row.Path), row.Expected);
    // Each UTF-16 unit is narrowed to one char, which holds for these ASCII-only rows.
    const std::string narrow(row.Path.begin(), row.Path.end());
    EXPECT_EQ(QORAddBackslashA(narrow), std::string(row.Expected.begin(), row.Expected.end()));
  }
}

TEST(Path, DelBackslashDropsOneSeparator) {
  // Only one trailing separator goes: "/dir//" becomes "/dir/".
  std::vector<Row> table = {
      {u"", u""},
      {P(u"/"), u""},
      {P(u"/dir/"), P(u"/dir")},
      {P(u"/dir//"), P(u"/dir/")},
      {P(u"/dir"), P(u"/dir")},
  };
#ifdef _WIN32
  table.insert(table.end(), {{u"dir/", u"dir/"}, {u"C:\\", u"C:"}});
#else
  table.insert(table.end(), {{u"dir\\", u"dir\\"}});
#endif
  for (const Row& row : table) EXPECT_EQ(QORDelBackslash(row.Path), row.Expected);
}

}  // namespace

namespace {

TEST(TemporaryName, FreshNamesAreRecognisedAndNothingElseIs) {
  const std::u16string first = QORTemporaryName();
  const std::u16string second = QORTemporaryName();
  // Two calls in a row must not return the same name.
  EXPECT_NE(first, second);
  EXPECT_TRUE(QORIsTemporaryName(first));
  EXPECT_TRUE(QORIsTemporaryName(second));
  // Each rejected name differs from the first one in a single way: a character after ".tmp",
  // uppercase hex, one digit fewer, or a leading character. "a.tmp" and the empty name are
  // rejected too.
  for (const std::u16string_view other :
       {std::u16string_view(u".qormirror-0123456789abcdef.tmp2"), std::u16string_view(u"a.tmp"),
        std::u16string_view(u".qormirror-0123456789ABCDEF.tmp"),
        std::u16string_view(u".qormirror-0123456789abcde.tmp"),
        std::u16string_view(u"x.qormirror-0123456789abcdef.tmp"), std::u16string_view(u"")}) {
    EXPECT_FALSE(QORIsTemporaryName(other)) << std::string(other.begin(), other.end());
  }
}

}  // namespace
