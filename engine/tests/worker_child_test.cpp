// Faults that need a process of their own: a file-size limit that makes writes
// fail, and a user that cannot list a directory (root lists everything).
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/tests/master_mirror_test.h"
#include "engine/tests/worker_harness.h"
#include "fs/temp_name.h"
#include "platform/name_conversion.h"

namespace {

namespace fs = std::filesystem;
using qor_test::kNobody;
using qor_test::LogLines;
using qor_test::LogLinesWithReasons;
using qor_test::Report;
using qor_test::Utf8;

class ChildTest : public qor_test::MasterMirrorTest {
 protected:
  // Runs the job in a child that first calls prepare; gives back its reports.
  std::vector<Report> RunInChild(JobType type, const QORJobRequest& request,
                                 const std::function<void()>& prepare) {
    int status = -1;
    std::vector<Report> reports = qor_test::RunInChild(
        [&] {
          prepare();
          qor_test::WorkerHarness worker;
          return worker.Run(type, request);
        },
        &status);
    EXPECT_EQ(status, 0);
    return reports;
  }

  // Hands the whole temporary tree to nobody, so a child running as nobody
  // can use it.
  void GiveTreeToNobody() const {
    ASSERT_EQ(lchown(temp_.Path().c_str(), kNobody, kNobody), 0);
    for (const auto& entry : fs::recursive_directory_iterator(temp_.Path())) {
      ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
  }

  static void BecomeNobody() {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(4);
  }
};

// The third of ten files is too big for the mirror (the file-size limit): it
// fails alone, its old version in the mirror stays, and the pass goes on.
TEST_F(ChildTest, AFileTooBigForTheMirrorFailsAloneAndKeepsItsOldVersion) {
  constexpr rlim_t kLimit = 1048576;
  for (int i = 1; i <= 10; ++i) {
    const std::string name = "f" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    qor_test::WriteFile(master_ / name, std::string(i == 3 ? 3 * kLimit : 1000, 'x'));
  }
  qor_test::WriteFile(mirror_ / "f03", "the old version");
  const std::vector<Report> reports = RunInChild(JobMirrorFull, Request(CompareSizeTime), [] {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    const rlimit limit{kLimit, kLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
  });
  std::vector<std::string> expected = {"4|File has different size - " + R("f03")};
  std::vector<std::string> names;
  for (int i = 1; i <= 10; ++i) {
    const std::string name = "f" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    expected.push_back(i == 3 ? "5|Error writing file - " + R(name) + " (File too large)"
                              : "1|File is copied - " + R(name));
    names.push_back(name);
  }
  expected.insert(expected.end(), {"6|Mirror (full) finished", "0|"});
  EXPECT_EQ(LogLinesWithReasons(reports), expected);
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "f03"), "the old version");
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "f10"), std::string(1000, 'x'));
  // Nothing of the failed copy is left, not even under another name.
  EXPECT_EQ(qor_test::EntryNames(mirror_), names);
}

// A run killed in the middle of a copy (SIGKILL, as a power loss would) leaves
// no file under the copy's name that "Size" could take for complete, and the
// version the mirror had stays until the new one is whole; the next run
// removes what is left of the copy and copies the file whole.
TEST_F(ChildTest, AKilledCopyLeavesNoPartialFileAndTheNextRunCopiesIt) {
  constexpr std::size_t kSize = 128 * 1048576;
  const std::string content(kSize, 'q');  // never zero: a hole would show
  qor_test::WriteFile(master_ / "big", content);
  qor_test::WriteFile(mirror_ / "big", "the old version");
  int started[2];
  ASSERT_EQ(pipe(started), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(started[0]);
    qor_test::WorkerHarness worker;
    bool told = false;
    worker.Run(JobMirrorFull, Request(CompareSize), [&](const Report& report, ZB_Thread&) {
      // The first block of the copy is under way: time for the parent to kill.
      if (!told && report.Type == ReportItemProgress && report.Fraction > 0) {
        told = write(started[1], "s", 1) == 1;
      }
    });
    _exit(0);
  }
  close(started[1]);
  char byte = 0;
  const bool underWay = read(started[0], &byte, 1) == 1;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(started[0]);
  ASSERT_TRUE(underWay);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before the kill";

  // Either the old version of "big" or the whole of the new one; whatever
  // else is there is a temporary copy, private to its owner.
  const std::string found = qor_test::ReadFile(mirror_ / "big");
  EXPECT_TRUE(found == "the old version" || found == content);
  for (const std::string& name : qor_test::EntryNames(mirror_)) {
    if (name == "big") continue;
    EXPECT_TRUE(QORIsTemporaryName(QORFromNativeName(name))) << name;
    EXPECT_EQ(fs::status(mirror_ / name).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
  }

  qor_test::WorkerHarness worker;
  const std::vector<Report> second = worker.Run(JobMirrorFull, Request(CompareSize));
  EXPECT_EQ(LogLines(second), (std::vector<std::string>{"4|File has different size - " + R("big"),
                                                        "1|File is copied - " + R("big"),
                                                        "6|Mirror (full) finished", "0|"}));
  EXPECT_TRUE(qor_test::ReadFile(mirror_ / "big") == content);
  EXPECT_EQ(qor_test::EntryNames(mirror_), (std::vector<std::string>{"big"}));
}

// Read-only directories (a copied module cache, an annex store) are opened up
// while a pass deletes or creates in them, then given their master's bits
// (a mirror directory whose bits differ from its master's gets them in place).
// A second run finds nothing to do. Root ignores the bits: run as nobody.
TEST_F(ChildTest, ReadOnlyMirrorDirectoriesConverge) {
  qor_test::WriteFile(master_ / "cache/fresh", "fresh");
  qor_test::WriteFile(master_ / "cache/same", "same");
  qor_test::WriteFile(master_ / "keep/kept", "kept");
  qor_test::WriteFile(master_ / "newro/inner", "inner");
  qor_test::WriteFile(mirror_ / "cache/same", "same");
  qor_test::WriteFile(mirror_ / "cache/stale", "stale");
  qor_test::WriteFile(mirror_ / "cache/sub/x", "x");
  qor_test::WriteFile(mirror_ / "gone/y", "y");
  qor_test::WriteFile(mirror_ / "keep/kept", "kept");
  qor_test::WriteFile(mirror_ / "keep/extra", "extra");
  GiveTreeToNobody();
  const struct {
    fs::path Directory;
    fs::perms Bits;
  } kLocked[] = {
      {master_ / "cache", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec},
      {master_ / "keep", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec},
      {master_ / "newro", fs::perms::owner_read | fs::perms::owner_exec},
      {mirror_ / "cache/sub", fs::perms::owner_read | fs::perms::owner_exec},
      {mirror_ / "cache", fs::perms::owner_read | fs::perms::owner_exec},
      {mirror_ / "gone", fs::perms::owner_read | fs::perms::owner_exec},
      {mirror_ / "keep", fs::perms::owner_read | fs::perms::owner_exec},
  };
  for (const auto& locked : kLocked) fs::permissions(locked.Directory, locked.Bits);

  const std::vector<Report> first = RunInChild(JobMirrorFull, Request(CompareSize), BecomeNobody);
  EXPECT_EQ(
      LogLines(first),
      (std::vector<std::string>{
          "7|Attributes are different - " + R("cache"), "7|Attributes are different - " + R("keep"),
          "2|File is deleted - " + R("keep/extra"), "2|File is deleted - " + R("gone/y"),
          "3|Directory is deleted - " + R("gone"), "2|File is deleted - " + R("cache/sub/x"),
          "3|Directory is deleted - " + R("cache/sub"), "2|File is deleted - " + R("cache/stale"),
          "1|Attributes are changed - " + R("cache"), "1|File is copied - " + R("cache/fresh"),
          "1|Attributes are changed - " + R("keep"), "3|Directory is created - " + R("newro"),
          "1|File is copied - " + R("newro/inner"), "6|Mirror (full) finished", "0|"}));
  EXPECT_EQ(qor_test::EntryNames(mirror_),
            (std::vector<std::string>{"cache", "cache/fresh", "cache/same", "keep", "keep/kept",
                                      "newro", "newro/inner"}));
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "newro/inner"), "inner");
  EXPECT_EQ(fs::status(mirror_ / "cache").permissions(), kLocked[0].Bits);  // its master's
  EXPECT_EQ(fs::status(mirror_ / "newro").permissions(), kLocked[2].Bits);  // its master's
  EXPECT_EQ(fs::status(mirror_ / "keep").permissions(), kLocked[1].Bits);   // its master's

  const std::vector<Report> second = RunInChild(JobMirrorFull, Request(CompareSize), BecomeNobody);
  EXPECT_EQ(LogLines(second), (std::vector<std::string>{"6|Mirror (full) finished", "0|"}));
}

// What the mirror holds below a master directory that cannot be listed is
// kept; the rest of the mirror is brought in line as usual.
TEST_F(ChildTest, UnreadableMasterDirectoryKeepsWhatTheMirrorHoldsBelowIt) {
  qor_test::WriteFile(master_ / "locked/x", "x");
  qor_test::WriteFile(master_ / "open/f", "f");
  qor_test::WriteFile(mirror_ / "locked/x", "x");
  qor_test::WriteFile(mirror_ / "locked/y", "y");
  qor_test::WriteFile(mirror_ / "mlocked/z", "z");
  qor_test::WriteFile(mirror_ / "unneeded", "u");
  GiveTreeToNobody();
  fs::permissions(master_ / "locked", fs::perms::none);
  fs::permissions(mirror_ / "mlocked", fs::perms::none);

  const std::vector<Report> reports =
      RunInChild(JobMirrorFull, Request(CompareSizeTime), BecomeNobody);
  // An unlistable mirror directory is only reported: its removal fails on
  // the contents that the scan could not see. The unlistable master
  // directory's own bits are known and carried. Each error line says why.
  EXPECT_EQ(
      LogLinesWithReasons(reports),
      (std::vector<std::string>{
          "5|Error reading directory - " + M("locked") + " (Permission denied)",
          "5|Error reading directory - " + R("mlocked") + " (Permission denied)",
          "7|Attributes are different - " + R("locked"), "2|File is deleted - " + R("unneeded"),
          "5|Error deleting directory - " + R("mlocked") + " (Directory not empty)",
          "1|Attributes are changed - " + R("locked"), "3|Directory is created - " + R("open"),
          "1|File is copied - " + R("open/f"), "6|Mirror (full) finished", "0|"}));
  EXPECT_TRUE(fs::exists(mirror_ / "locked/x"));
  EXPECT_TRUE(fs::exists(mirror_ / "locked/y"));
  EXPECT_FALSE(fs::exists(mirror_ / "unneeded"));
}

TEST_F(ChildTest, UnreadableMasterRootEndsTheJobBeforeAnyPass) {
  qor_test::WriteFile(master_ / "f", "f");
  qor_test::WriteFile(mirror_ / "precious", "p");
  GiveTreeToNobody();
  fs::permissions(master_, fs::perms::owner_write);
  const std::string line =
      "5|Error reading directory - " + Utf8(qor_test::RootOf(master_)) + " (Permission denied)";

  const std::vector<Report> full = RunInChild(JobMirrorFull, Request(CompareSize), BecomeNobody);
  EXPECT_EQ(LogLinesWithReasons(full),
            (std::vector<std::string>{line, "6|Mirror (full) finished", "0|"}));
  EXPECT_TRUE(fs::exists(mirror_ / "precious"));

  const std::vector<Report> compare = RunInChild(JobCompare, Request(CompareSize), BecomeNobody);
  EXPECT_EQ(LogLinesWithReasons(compare),
            (std::vector<std::string>{line, "6|Compare finished", "0|"}));
  ASSERT_GE(compare.size(), 2u);
  EXPECT_EQ(compare[compare.size() - 2].Type, ReportLogLine);  // no ReportCompareHeld 1
}

}  // namespace
