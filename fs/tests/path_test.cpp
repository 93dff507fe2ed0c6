#include "fs/path.h"

#include <gtest/gtest.h>

#include <string>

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
