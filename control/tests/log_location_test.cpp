// Where an unattended run's log goes and under which name: the start time
// beside the program, the state folder for an installed program, and a name
// of its own for every run, so that no log takes another's place.
#include "control/log_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "control/tests/test_support.h"
#include "fs/path.h"

namespace {

using qor_test::NativeSeparators;
using qor_test::TempDir;

TEST(LogLocation, TheAutomaticLogIsNamedAfterTheStartTimeBesideTheExecutable) {
  const QORLocalTime start{.Year = 2026,
                           .Month = 12,
                           .DayOfWeek = 5,
                           .Day = 11,
                           .Hour = 19,
                           .Minute = 7,
                           .Second = 51,
                           .Milliseconds = 250};
  EXPECT_EQ(QORAutoLogFileName(NativeSeparators(u"/opt/qor mirror/qormirror"), start),
            NativeSeparators(u"/opt/qor mirror/2026-12-11-19-07-51.txt"));
  const QORLocalTime early{.Year = 2027,
                           .Month = 1,
                           .DayOfWeek = 6,
                           .Day = 2,
                           .Hour = 0,
                           .Minute = 0,
                           .Second = 9,
                           .Milliseconds = 0};
  EXPECT_EQ(QORAutoLogFileName(NativeSeparators(u"/usr/bin/qormirror"), early),
            NativeSeparators(u"/usr/bin/2027-01-02-00-00-09.txt"));
}

TEST(LogLocation, AnInstalledProgramIsOneInABinFolder) {
  const struct {
    std::u16string_view Folder;
    bool Installed;
  } kCases[] = {
      {u"/usr/bin/", true},
      {u"/usr/local/bin", true},
      {u"/opt/qormirror/bin/", true},
      {u"/bin/", true},
      {u"/home/u/build/app/", false},
      {u"/home/u/binary/", false},
      {u"/", false},
      {u"", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(QORIsInstalledProgramFolder(NativeSeparators(c.Folder)), c.Installed)
        << qor_test::Narrow(c.Folder);
  }
}

// Runs that start in the same second each get a log of their own: the first
// free name of "-2", "-3", ...; what held a name before is never touched.
TEST(LogLocation, RunsOfTheSameSecondNeverShareALog) {
  TempDir dir;
  qor_test::MakeDirs(dir.Sub("program"));
  qor_test::MakeDirs(dir.Sub("state"));
  const std::u16string beside = dir.Wide("program/2026-12-11-19-07-51.txt");
  // Something else already holds the third name: it is passed over.
  qor_test::MakeDirs(dir.Sub("program/2026-12-11-19-07-51-3.txt"));
  std::vector<std::u16string> placed;
  for (int run = 1; run <= 4; ++run) {
    QORListItems log;
    log.AddLine(u"run " + qor_test::Wide(std::to_string(run)), 0);
    const QORLogPlacement placement = QORPlaceLog(log, beside, dir.Wide("state/"));
    EXPECT_TRUE(placement.Failures.empty());
    placed.push_back(placement.WrittenTo);
  }
  const std::u16string stem = dir.Wide("program/2026-12-11-19-07-51");
  EXPECT_EQ(placed, (std::vector<std::u16string>{stem + u".txt", stem + u"-2.txt", stem + u"-4.txt",
                                                 stem + u"-5.txt"}));
  // Each holds its own run: byte-order mark, "run n", CR LF.
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const std::vector<std::uint8_t> bytes = qor_test::ReadFile(qor_test::Narrow(placed[i]));
    ASSERT_EQ(bytes.size(), 2u + 2 * 7) << i;
    EXPECT_EQ(bytes[2 + 2 * 4], static_cast<std::uint8_t>('1' + i)) << i;
  }
}

// The state folder takes the log when the program's folder cannot, and is
// made private; a place that fails is named with the reason.
TEST(LogLocation, TheStateFolderTakesTheLogWhenTheProgramsFolderCannot) {
  TempDir dir;
  QORListItems log;
  log.AddLine(u"line", 0);
  // A regular file where the program's folder should be: no file can be
  // made below it, by root either.
  qor_test::WriteFile(dir.Sub("not-a-folder"), "x");
  const QORLogPlacement placement =
      QORPlaceLog(log, dir.Wide("not-a-folder/2026.txt"), dir.Wide("state/qormirror/"));
  EXPECT_EQ(placement.WrittenTo, dir.Wide("state/qormirror/2026.txt"));
#ifdef _WIN32
  // Windows says "Path not found"; its folders have no mode bits.
  const std::u16string reason = u"Path not found";
#else
  const std::u16string reason = u"Not a directory";
  struct stat status {};
  ASSERT_EQ(stat(dir.Sub("state/qormirror").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
#endif
  EXPECT_EQ(placement.Failures,
            std::vector<std::u16string>{dir.Wide("not-a-folder/2026.txt") + u": " + reason});

  const QORLogPlacement nowhere =
      QORPlaceLog(log, dir.Wide("not-a-folder/2026.txt"), dir.Wide("not-a-folder/state/"));
  EXPECT_TRUE(nowhere.WrittenTo.empty());
  EXPECT_EQ(nowhere.Failures.size(), 2u);
}

}  // namespace
