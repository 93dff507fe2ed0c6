// The log as a file: the bytes of each line, a long log written whole, a file
// replaced when the user saves over it, and a new log that never takes the
// place of an existing entry.
#include "control/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "control/tests/test_support.h"

namespace {

using qor_test::LogFileBytes;
using qor_test::TempDir;
using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(LogFile, HoldsTheMarkThenEveryLineInUtf16LeWithCrLf) {
  const struct {
    const char* Name;
    std::vector<std::u16string> Lines;
    Bytes Expected;
  } kCases[] = {
      {"empty log", {}, {0xFF, 0xFE}},
      {"abc", {u"abc"}, {0xFF, 0xFE, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x0D, 0x00, 0x0A, 0x00}},
      // A line break or another control character in a name is written as
      // text: no name can end a line or forge one.
      {"a line break of its own",
       {u"a\r\nb", u"File is copied - /r/x\nFile is deleted - /etc/passwd", u"t\tab\x7F", u""},
       LogFileBytes({u"a\\r\\nb", u"File is copied - /r/x\\nFile is deleted - /etc/passwd",
                     u"t\\tab\\x7F", u""})},
      // A character beyond the BMP stays as it is; a byte of a non-UTF-8 name,
      // held as a lone surrogate, is written as text, so the file stays valid
      // UTF-16; so is any other lone surrogate.
      {"surrogates",
       {u"\U0001F600 x", u"name\xDCFF",
        u"a\xDC80\xDC80"
        u"b",
        u"\xD800 \xDC7F \xDBFF"},
       LogFileBytes({u"\U0001F600 x", u"name\\xFF", u"a\\x80\\x80b", u"\\uD800 \\uDC7F \\uDBFF"})},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    QORListItems log;
    for (const std::u16string& line : c.Lines) log.AddLine(line, 0);
    QORWriteLogFile(dir.Wide("log.txt"), log);
    EXPECT_EQ(qor_test::ReadFile(dir.Sub("log.txt")), c.Expected);
  }
}

TEST(LogFile, ALongLogIsWrittenWhole) {
  std::vector<std::u16string> lines;
  QORListItems log;
  for (int i = 0; i < 50000; ++i) {
    lines.push_back(u"File is copied - /some/where/" +
                    std::u16string(static_cast<std::size_t>(i % 97), u'x'));
    log.AddLine(lines.back(), 1);
  }
  TempDir dir;
  QORWriteLogFile(dir.Wide("long.txt"), log);
  EXPECT_EQ(qor_test::ReadFile(dir.Sub("long.txt")), LogFileBytes(lines));
}

TEST(LogFile, AnExistingFileIsReplacedAndAnUncreatableOneSkipped) {
  TempDir dir;
  QORListItems log;
  log.AddLine(u"new", 0);
  qor_test::WriteFile(dir.Sub("old.txt"), std::string(1000, 'o'));
  EXPECT_TRUE(QORWriteLogFile(dir.Wide("old.txt"), log));
  EXPECT_EQ(qor_test::ReadFile(dir.Sub("old.txt")), LogFileBytes({u"new"}));

  // A regular file where a folder is expected, and a folder where the file
  // should go: neither can be created, by root either.
  qor_test::WriteFile(dir.Sub("plain"), "x");
  EXPECT_FALSE(QORWriteLogFile(dir.Wide("plain/log.txt"), log));
  EXPECT_FALSE(qor_test::Exists(dir.Sub("plain/log.txt")));
  qor_test::MakeDirs(dir.Sub("folder"));
  EXPECT_FALSE(QORWriteLogFile(dir.Wide("folder"), log));
  struct stat status {};
  ASSERT_EQ(stat(dir.Sub("folder").c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
}

// A new log is created only where nothing is: an existing log, a link (to a
// file or to nothing) or a folder at its name is left as it was.
TEST(LogFile, ANewLogTakesOnlyAFreeName) {
  TempDir dir;
  QORListItems log;
  log.AddLine(u"second run", 0);
  qor_test::WriteFile(dir.Sub("first.txt"), "the first run's log");
  qor_test::WriteFile(dir.Sub("target.txt"), "a link's target");
  ASSERT_EQ(symlink("target.txt", dir.Sub("link.txt").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.txt", dir.Sub("dangling.txt").c_str()), 0);
  qor_test::MakeDirs(dir.Sub("folder.txt"));
  for (const char* taken : {"first.txt", "link.txt", "dangling.txt", "folder.txt"}) {
    SCOPED_TRACE(taken);
    std::u16string why;
    EXPECT_EQ(QORWriteNewLogFile(dir.Wide(taken), log, why), QORNewLogFile::NameTaken);
    EXPECT_FALSE(why.empty());
  }
  EXPECT_EQ(qor_test::ReadFile(dir.Sub("first.txt")), BytesOf("the first run's log"));
  EXPECT_EQ(qor_test::ReadFile(dir.Sub("target.txt")), BytesOf("a link's target"));
  EXPECT_FALSE(qor_test::Exists(dir.Sub("nowhere.txt")));

  std::u16string why;
  EXPECT_EQ(QORWriteNewLogFile(dir.Wide("second.txt"), log, why), QORNewLogFile::Written);
  EXPECT_EQ(qor_test::ReadFile(dir.Sub("second.txt")), LogFileBytes({u"second run"}));
  // A folder that is not there: no name in it is taken, none can be made.
  EXPECT_EQ(QORWriteNewLogFile(dir.Wide("missing/log.txt"), log, why), QORNewLogFile::Failed);
  EXPECT_EQ(why, u"No such file or directory");
}

}  // namespace
