// Cancellation, links and vanished roots on the real worker thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/test_hooks.h"
#include "engine/tests/master_mirror_test.h"
#include "engine/tests/worker_harness.h"
#include "fs/tests/test_paths.h"

namespace {

namespace fs = std::filesystem;
using qor_test::LogLines;
using qor_test::LogLinesWithReasons;
using qor_test::Report;
using qor_test::Utf8;

constexpr std::uint64_t kLargeFile = 32 * 1048576;
constexpr int kLargeFiles = 4;

using SafetyTest = qor_test::MasterMirrorOutsideTest;

// Checks how a canceled job ends, using only its last seven reports so that any leading reports
// can vary. The assertion on the size guards the reports.end() - 7 slice. The second report of the
// tail says no comparison result is held, and the current item is cleared before the grey "Process
// canceled" line and the empty closing log line.
void ExpectCanceled(const std::vector<Report>& reports) {
  ASSERT_GE(reports.size(), 7u);
  const auto tail = std::vector<Report>(reports.end() - 7, reports.end());
  EXPECT_EQ(tail[0].Type, ReportRunning);
  EXPECT_EQ(tail[0].Flag, 0);
  EXPECT_EQ(tail[1].Type, ReportCompareHeld);
  EXPECT_EQ(tail[1].Flag, 0);
  EXPECT_EQ(tail[2].Type, ReportOverallProgress);
  EXPECT_EQ(tail[3].Type, ReportItemProgress);
  EXPECT_EQ(tail[4].Type, ReportCurrentItem);
  EXPECT_EQ(tail[4].Text, u"");
  EXPECT_TRUE(tail[5].IsLog(u"Process canceled"));
  EXPECT_EQ(tail[5].Colour, LogGrey);
  EXPECT_TRUE(tail[6].IsLog(u""));
}

// Cancels at the first block of a byte loop.
qor_test::WorkerHarness::Observer CancelAtFirstBlock() {
  // Waits for the first item progress with a positive fraction, not the report at zero, so the
  // cancel lands after one block of a byte loop has run.
  return [](const Report& report, ZB_Thread& worker) {
    if (report.Type == ReportItemProgress && report.Fraction > 0) worker.CancelRequested.store(1);
  };
}

// Counts item progress reports with a positive fraction, which stand for blocks done, the same
// test the observer above uses.
int BlocksReported(const std::vector<Report>& reports) {
  return static_cast<int>(std::count_if(reports.begin(), reports.end(), [](const Report& report) {
    return report.Type == ReportItemProgress && report.Fraction > 0;
  }));
}

// Runs a compare first so that snapshots are kept, then shows that a canceled mirror drops them.
TEST_F(SafetyTest, CancelDuringTheScanTouchesNothingAndDropsTheKeptResult) {
  qor_test::WriteFile(master_ / "new", "n");
  qor_test::WriteFile(mirror_ / "old", "o");
  worker_.Run(JobCompare, Request(CompareSize));

  // Set before the job starts, the flag is seen at the first check of the scan, so no pass gets to
  // run.
  worker_.Worker().CancelRequested.store(1);  // the scan's first entry is the first test
  const std::vector<Report> reports = worker_.Run(JobMirrorFull, Request(CompareSize));
  // Nine reports are the two leading ones plus the seven-report tail, so not a single action line
  // was logged.
  ASSERT_EQ(reports.size(), 9u);
  EXPECT_EQ(reports[0].Type, ReportRunning);
  EXPECT_EQ(reports[1].Type, ReportCompareHeld);
  ExpectCanceled(reports);
  // The worker clears the flag once it has acted on it; the next Run on this worker relies on that
  // and would otherwise end at its first check.
  EXPECT_EQ(worker_.Worker().CancelRequested.load(), 0);
  EXPECT_TRUE(fs::exists(mirror_ / "old"));
  EXPECT_FALSE(fs::exists(mirror_ / "new"));

  // Both snapshots are gone: applying "the kept result" now does nothing.
  const std::vector<Report> after = worker_.Run(JobAfterCompareFull, Request(CompareSize));
  // Only the finish lines appear: with the snapshots dropped, the after-compare job has nothing to
  // apply, and "old" stays.
  EXPECT_EQ(LogLines(after),
            (std::vector<std::string>{"6|Mirror After Compare (full) finished", "0|"}));
  EXPECT_TRUE(fs::exists(mirror_ / "old"));
}

// Equal sparse files under a binary compare, so only a cancel can end the byte loop early.
TEST_F(SafetyTest, CancelDuringTheComparisonClosesBothFiles) {
  for (int i = 0; i < kLargeFiles; ++i) {
    qor_test::WriteSparseFile(master_ / std::to_string(i), kLargeFile);
    qor_test::WriteSparseFile(mirror_ / std::to_string(i), kLargeFile);
  }
  // Taken before the job; an equal count afterwards shows the canceled compare closed both the
  // master and the mirror file it had open.
  const int descriptors = qor_test::OpenDescriptorCount();
  const std::vector<Report> reports =
      worker_.Run(JobCompare, Request(CompareSizeBinary), CancelAtFirstBlock());
  ExpectCanceled(reports);
  EXPECT_LT(BlocksReported(reports), kLargeFiles * static_cast<int>(kLargeFile / 1048576));
  EXPECT_EQ(qor_test::OpenDescriptorCount(), descriptors);
  // A comparison cut short is not reported as a binary difference.
  for (const std::string& line : LogLines(reports)) {
    EXPECT_EQ(line.find("Binary difference"), std::string::npos) << line;
  }
}

TEST_F(SafetyTest, CancelDuringTheCopyLeavesNoHalfWrittenFile) {
  for (int i = 0; i < kLargeFiles; ++i) {
    qor_test::WriteSparseFile(master_ / std::to_string(i), kLargeFile);
  }
  const int descriptors = qor_test::OpenDescriptorCount();
  // Holes are copied as holes, so a copy may be over before its first block
  // is reported: the second file's copy starting cancels the job at the latest.
  QORSetTestHook([this](QORTestStep step, std::u16string_view name) {
    if (step == QORTestStep::MirrorFileCreation && name == u"1") {
      worker_.Worker().CancelRequested.store(1);
    }
  });
  const std::vector<Report> reports =
      worker_.Run(JobMirrorFull, Request(CompareSize), CancelAtFirstBlock());
  // Clears the hook so it cannot cancel later jobs on this worker.
  QORSetTestHook({});
  ExpectCanceled(reports);
  EXPECT_EQ(qor_test::OpenDescriptorCount(), descriptors);

  // A file counts as copied only if its "File is copied" line was logged; only a logged copy may
  // exist, and it must have its full size.
  const std::vector<std::string> lines = LogLines(reports);
  int copied = 0;
  for (int i = 0; i < kLargeFiles; ++i) {
    const fs::path copy = mirror_ / std::to_string(i);
    const bool logged = std::find(lines.begin(), lines.end(),
                                  "1|File is copied - " + R(std::to_string(i))) != lines.end();
    // Every file is either copied whole or not there at all.
    if (logged) {
      ++copied;
      EXPECT_EQ(fs::file_size(copy), kLargeFile);
    } else {
      EXPECT_FALSE(fs::exists(copy)) << copy;
    }
  }
  // At least one copy was cut off, otherwise the test would not have exercised a cancel during a
  // copy.
  EXPECT_LT(copied, kLargeFiles);
  // Nor is the unfinished copy left under a name of its own.
  EXPECT_EQ(static_cast<int>(qor_test::EntryNames(mirror_).size()), copied);
}

TEST_F(SafetyTest, MirrorLinksAreRemovedAsLinksNeverThroughThem) {
  QOR_SKIP_WITHOUT_LINKS();
  qor_test::WriteFile(outside_ / "dir/keep", "keep");
  qor_test::WriteFile(outside_ / "file", "file");
  // Links to a directory, a file and a missing path, all outside the mirror.
  qor_test::MakeLink(outside_ / "dir", mirror_ / "ln-dir");
  qor_test::MakeLink(outside_ / "file", mirror_ / "ln-file");
  qor_test::MakeLink(outside_ / "nowhere", mirror_ / "dangling");
  // A master directory where the mirror holds a link to a directory.
  qor_test::WriteFile(master_ / "sub/a", "a");
  // The mirror's "sub" is a link to outside_/dir while the master has a directory of that name, so
  // writing "sub/a" through it would land outside.
  qor_test::MakeLink(outside_ / "dir", mirror_ / "sub");

  const std::vector<Report> reports = worker_.Run(JobMirrorFull, Request(CompareSizeTime));
  // All deletions come before the creations, and "sub" is deleted as a link before the real
  // directory is created.
  EXPECT_EQ(LogLines(reports),
            (std::vector<std::string>{
                "2|File is deleted - " + R("sub"), "2|File is deleted - " + R("ln-file"),
                "2|File is deleted - " + R("ln-dir"), "2|File is deleted - " + R("dangling"),
                "3|Directory is created - " + R("sub"), "1|File is copied - " + R("sub/a"),
                "6|Mirror (full) finished", "0|"}));
  for (const char* name : {"ln-dir", "ln-file", "dangling"}) {
    EXPECT_FALSE(qor_test::IsLink(mirror_ / name)) << name;
  }
  EXPECT_EQ(qor_test::EntryNames(mirror_), (std::vector<std::string>{"sub", "sub/a"}));
  EXPECT_FALSE(qor_test::IsLink(mirror_ / "sub"));
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "sub/a"), "a");
  EXPECT_EQ(qor_test::ReadFile(outside_ / "dir/keep"), "keep");
  EXPECT_EQ(qor_test::ReadFile(outside_ / "file"), "file");
  EXPECT_FALSE(fs::exists(outside_ / "dir/a"));
}

TEST_F(SafetyTest, AMirrorLinkNeverPassesForTheMastersFile) {
  QOR_SKIP_WITHOUT_LINKS();
  const fs::path target = outside_ / "target";
  // Under lstat, the size of a link is the length of its target text, so with this content the
  // link and the master file have equal sizes under CompareSize; the link is still deleted and
  // replaced.
  const std::string content(target.native().size(), 'c');  // as long as the link itself
  qor_test::WriteFile(target, content);
  qor_test::WriteFile(master_ / "f", content);
  qor_test::MakeLink(target, mirror_ / "f");

  const std::vector<Report> reports = worker_.Run(JobMirrorFull, Request(CompareSize));
  EXPECT_EQ(LogLines(reports), (std::vector<std::string>{"2|File is deleted - " + R("f"),
                                                         "1|File is copied - " + R("f"),
                                                         "6|Mirror (full) finished", "0|"}));
  EXPECT_FALSE(qor_test::IsLink(mirror_ / "f"));
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "f"), content);
  EXPECT_EQ(qor_test::ReadFile(target), content);
}

// A master link is copied as the link it is, never as what it points to.
TEST_F(SafetyTest, MasterLinksAreNeverFollowed) {
  // Skips where the platform cannot make links.
  QOR_SKIP_WITHOUT_LINKS();
  const fs::path elsewhere = temp_ / "elsewhere";
  qor_test::WriteFile(elsewhere / "dir/f1", "one");
  qor_test::WriteFile(elsewhere / "file", "file");
  qor_test::MakeLink(elsewhere / "dir", master_ / "ldir");
  qor_test::MakeLink(elsewhere / "file", master_ / "lfile");

  worker_.Run(JobMirrorFull, Request(CompareSizeTime));
  EXPECT_TRUE(qor_test::IsLink(mirror_ / "ldir"));
  // The mirror holds links with the master's target paths, not copies of the directory or the
  // file.
  EXPECT_EQ(qor_test::LinkTarget(mirror_ / "ldir"), elsewhere / "dir");
  EXPECT_TRUE(qor_test::IsLink(mirror_ / "lfile"));
  EXPECT_EQ(qor_test::LinkTarget(mirror_ / "lfile"), elsewhere / "file");
}

// The kept result names sub/old and sub/new; the second mirror's sub is a link
// to a directory outside it. Nothing there may be deleted, created or changed.
TEST_F(SafetyTest, AfterCompareNeverActsThroughALinkInTheMirror) {
  QOR_SKIP_WITHOUT_LINKS();
  qor_test::WriteFile(master_ / "sub/new", "new");
  qor_test::WriteFile(mirror_ / "sub/old", "old");
  // The kept result holds "sub/old" to delete and "sub/new" to create.
  worker_.Run(JobCompare, Request(CompareSizeTime));

  const fs::path second = temp_ / "second";
  fs::create_directories(second);
  qor_test::WriteFile(outside_ / "old", "outside");
  fs::permissions(outside_ / "old", fs::perms::owner_read);
  fs::permissions(outside_, fs::perms::owner_all | fs::perms::group_read);
  qor_test::MakeLink(outside_, second / "sub");

  const std::vector<Report> reports =
      worker_.Run(JobAfterCompareFull, Request(CompareSizeTime, second));
  const std::string s = Utf8(qor_test::RootOf(second));
  const std::string isLink = " (Is a symbolic link)";
  // Each of the two actions turns into one error with the reason "Is a symbolic link", and neither
  // is carried out.
  EXPECT_EQ(LogLinesWithReasons(reports),
            (std::vector<std::string>{"5|Error deleting file - " + s + Native("sub/old") + isLink,
                                      "5|Error creating file - " + s + Native("sub/new") + isLink,
                                      "6|Mirror After Compare (full) finished", "0|"}));
  EXPECT_EQ(qor_test::ReadFile(outside_ / "old"), "outside");
  EXPECT_EQ(fs::status(outside_ / "old").permissions(), fs::perms::owner_read);
  EXPECT_EQ(fs::status(outside_).permissions(), fs::perms::owner_all | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(outside_ / "new"));
  EXPECT_TRUE(qor_test::IsLink(second / "sub"));
}

TEST_F(SafetyTest, AVanishedMasterRootEndsTheJobBeforeAnyPass) {
  qor_test::WriteFile(mirror_ / "precious", "p");
  const fs::path gone = temp_ / "gone";
  QORJobRequest request = Request(CompareSize);
  // A master root that does not exist, with a mirror that does.
  request.MasterDir = qor_test::RootOf(gone);
  const std::string line = "5|Error reading directory - " + Utf8(request.MasterDir);

  // The job logs one read error and ends; "precious" surviving shows the missing root was not
  // taken for an empty master.
  EXPECT_EQ(LogLines(worker_.Run(JobMirrorFull, request)),
            (std::vector<std::string>{line, "6|Mirror (full) finished", "0|"}));
  EXPECT_TRUE(fs::exists(mirror_ / "precious"));

  const std::vector<Report> compare = worker_.Run(JobCompare, request);
  EXPECT_EQ(LogLines(compare), (std::vector<std::string>{line, "6|Compare finished", "0|"}));
  // The failed compare reports no held result with flag 1, so nothing is left for an after-compare
  // job.
  for (const Report& report : compare) {
    EXPECT_FALSE(report.Type == ReportCompareHeld && report.Flag == 1);
  }
}

}  // namespace

// The worker refuses roots that overlap whatever the window checked: the
// after-compare jobs and Subtract apply a kept master root to a new mirror.
TEST_F(SafetyTest, RootsThatOverlapEndTheJobWithOneLineAndTouchNothing) {
  qor_test::WriteFile(master_ / "keep", "master data");
  qor_test::WriteFile(master_ / "sub" / "deep", "more master data");
  qor_test::WriteFile(mirror_ / "other", "mirror data");
  // Keeps a master snapshot; each case below pairs it with a mirror root that overlaps it.
  const std::vector<Report> compare = worker_.Run(JobCompare, Request(CompareSize));
  ASSERT_FALSE(compare.empty());

  const std::u16string identical = u"Master and Mirror directories are identical - ";
  const std::u16string inside = u"Mirror directory is inside the master directory - ";
  const std::u16string masterInside = u"Master directory is inside the mirror directory - ";
  // "sub/../." resolves to master_ itself; master_/new does not exist yet but lies inside the
  // master; temp_ holds master_, so the master lies inside that mirror.
  const struct {
    JobType Job;
    fs::path Mirror;
    std::u16string Line;
    std::u16string_view End;
  } kCases[] = {
      {JobAfterCompareFull, master_, identical, u"Mirror After Compare (full) finished"},
      {JobAfterCompareAppend, master_ / "sub" / ".." / ".", identical,
       u"Mirror After Compare (append) finished"},
      {JobAfterCompareFull, master_ / "sub", inside, u"Mirror After Compare (full) finished"},
      {JobAfterCompareAppend, master_ / "new", inside, u"Mirror After Compare (append) finished"},
      {JobSubtract, master_ / "sub", inside, u"Substract finished"},
      {JobAfterCompareFull, temp_.Path(), masterInside, u"Mirror After Compare (full) finished"},
  };
  for (const auto& c : kCases) {
    QORJobRequest request = Request(CompareSize, c.Mirror);
    SCOPED_TRACE(Utf8(request.MirrorDir));
    const std::vector<Report> reports = worker_.Run(c.Job, request);
    EXPECT_EQ(LogLines(reports), (std::vector<std::string>{"5|" + Utf8(c.Line + request.MirrorDir),
                                                           "6|" + Utf8(c.End), "0|"}));
    // Each refusal is marked on exactly one report.
    const auto refusals = std::count_if(reports.begin(), reports.end(),
                                        [](const Report& report) { return report.Refusal; });
    EXPECT_EQ(refusals, 1);
  }
  // The master is unchanged, "new" was not created and the mirror's "other" was not mirrored into
  // it.
  EXPECT_EQ(qor_test::ReadFile(master_ / "keep"), "master data");
  EXPECT_EQ(qor_test::ReadFile(master_ / "sub" / "deep"), "more master data");
  EXPECT_FALSE(fs::exists(master_ / "new"));
  EXPECT_FALSE(fs::exists(master_ / "other"));

  // The kept result still applies to a mirror that lies apart.
  worker_.Run(JobAfterCompareAppend, Request(CompareSize));
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "keep"), "master data");

  // A plain full mirror is refused the same way when the mirror root is master_ written with a
  // trailing ".".
  QORJobRequest same = Request(CompareSize, master_ / ".");
  EXPECT_EQ(LogLines(worker_.Run(JobMirrorFull, same)),
            (std::vector<std::string>{"5|" + Utf8(identical + same.MirrorDir),
                                      "6|Mirror (full) finished", "0|"}));
  EXPECT_EQ(qor_test::ReadFile(master_ / "keep"), "master data");
}
