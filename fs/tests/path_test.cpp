#include "fs/path.h"

#include <gtest/gtest.h>

#include <string>

#include "fs/temp_name.h"

namespace {

struct Row {
  std::u16string path;
  std::u16string expected;
};

TEST(Path, ExtractPathKeepsEverythingUpToTheLastSeparator) {
  const Row table[] = {
      {u"/dir/file.txt", u"/dir/"},
      {u"/dir/", u"/dir/"},
      {u"file", u""},
      {u"", u""},
      {u"/", u"/"},
      {u"a//b", u"a//"},
      {u"C:file", u""},     // the drive colon means nothing here
      {u"dir\\file", u""},  // nor does the backslash
      {u"\xDCFF/\xDCFE", u"\xDCFF/"},
  };
  for (const Row& row : table) {
    EXPECT_EQ(QORExtractPath(row.path), row.expected)
        << std::string(row.path.begin(), row.path.end());
  }
}

TEST(Path, AddBackslashAppendsOneSeparator) {
  const Row table[] = {
      {u"", u"/"},          {u"/", u"/"},    {u"/dir", u"/dir/"},   {u"/dir/", u"/dir/"},
      {u"dir//", u"dir//"}, {u"C:", u"C:/"}, {u"dir\\", u"dir\\/"},
  };
  for (const Row& row : table) {
    EXPECT_EQ(QORAddBackslash(row.path), row.expected);
    const std::string narrow(row.path.begin(), row.path.end());
    EXPECT_EQ(QORAddBackslashA(narrow), std::string(row.expected.begin(), row.expected.end()));
  }
}

TEST(Path, DelBackslashDropsOneSeparator) {
  const Row table[] = {
      {u"", u""},         {u"/", u""},          {u"/dir/", u"/dir"}, {u"/dir//", u"/dir/"},
      {u"/dir", u"/dir"}, {u"dir\\", u"dir\\"},
  };
  for (const Row& row : table) EXPECT_EQ(QORDelBackslash(row.path), row.expected);
}

}  // namespace

namespace {

TEST(TemporaryName, FreshNamesAreRecognisedAndNothingElseIs) {
  const std::u16string first = QORTemporaryName();
  const std::u16string second = QORTemporaryName();
  EXPECT_NE(first, second);
  EXPECT_TRUE(QORIsTemporaryName(first));
  EXPECT_TRUE(QORIsTemporaryName(second));
  for (const std::u16string_view other :
       {std::u16string_view(u".qormirror-0123456789abcdef.tmp2"), std::u16string_view(u"a.tmp"),
        std::u16string_view(u".qormirror-0123456789ABCDEF.tmp"),
        std::u16string_view(u".qormirror-0123456789abcde.tmp"),
        std::u16string_view(u"x.qormirror-0123456789abcdef.tmp"), std::u16string_view(u"")}) {
    EXPECT_FALSE(QORIsTemporaryName(other)) << std::string(other.begin(), other.end());
  }
}

}  // namespace
