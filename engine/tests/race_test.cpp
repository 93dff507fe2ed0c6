// Links swapped in while a run goes on, at the exact step where a pass is
// about to act, through the engine's test hooks: a directory or a file of
// either tree becomes a link to a directory outside both. Nothing outside is
// ever read, deleted, created or changed; the entries concerned fail with
// their lines, which say why. Each case runs with the kernel resolving names below a
// directory and with the walk of one directory at a time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/test_hooks.h"
#include "engine/tests/master_mirror_test.h"
#include "engine/tests/worker_harness.h"
#include "fs/dir_handle.h"

namespace {

namespace fs = std::filesystem;
using qor_test::kNobody;
using qor_test::LogLinesWithReasons;
using qor_test::Utf8;

// The reasons of the error lines here: a link met where a directory or a
// file was, and an entry that is no longer the one the scan found.
const std::string kIsLink = " (Is a symbolic link)";
const std::string kChanged = " (Changed since it was listed)";

// Everything below a directory as it stands: each entry's kind, bits, owner,
// time and content (or link target).
std::map<std::string, std::string> Snapshot(const fs::path& directory) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    struct stat status {};
    lstat(entry.path().c_str(), &status);
    std::string text = std::to_string(status.st_mode) + " " + std::to_string(status.st_uid) + " " +
                       std::to_string(status.st_mtim.tv_sec) + " ";
    if (S_ISREG(status.st_mode)) text += qor_test::ReadFile(entry.path());
    if (S_ISLNK(status.st_mode)) text += fs::read_symlink(entry.path()).native();
    entries[entry.path().lexically_relative(directory).native()] = text;
  }
  return entries;
}

// Installs a hook for one job; at the step and name given, it replaces the
// entry at victim by a link to target, once. The entry goes aside, out of both
// trees.
class SwapAt {
 public:
  SwapAt(QORTestStep step, std::u16string name, fs::path victim, fs::path target, fs::path aside)
      : victim_(std::move(victim)), target_(std::move(target)), aside_(std::move(aside)) {
    QORSetTestHook([this, step, name](QORTestStep reached, std::u16string_view relativeName) {
      if (reached != step || relativeName != name || swapped_.exchange(true)) return;
      fs::rename(victim_, aside_);
      fs::create_directory_symlink(target_, victim_);
    });
  }
  ~SwapAt() { QORSetTestHook({}); }
  SwapAt(const SwapAt&) = delete;
  SwapAt& operator=(const SwapAt&) = delete;

  bool Swapped() const { return swapped_.load(); }

 private:
  const fs::path victim_;
  const fs::path target_;
  const fs::path aside_;
  std::atomic<bool> swapped_{false};
};

class RaceTest : public qor_test::MasterMirrorOutsideTest,
                 public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    MasterMirrorOutsideTest::SetUp();
    QORForceWalkBelow(GetParam());
    // What a run must never touch: files with the names the trees hold, a
    // directory, bits and an owner of their own.
    for (const char* name : {"f", "x", "y", "z", "new"}) {
      qor_test::WriteFile(outside_ / name, std::string("outside ") + name);
    }
    qor_test::WriteFile(outside_ / "sub/z", "outside sub/z");
    fs::permissions(outside_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_exec);
    before_ = Snapshot(outside_);
  }
  void TearDown() override {
    QORForceWalkBelow(false);
    EXPECT_EQ(Snapshot(outside_), before_);
    struct stat status {};
    ASSERT_EQ(stat(outside_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0751u);
    EXPECT_EQ(status.st_uid, geteuid());
  }

  fs::path Aside() const { return temp_ / "aside"; }

  std::map<std::string, std::string> before_;
};

// The removal pass, after the scan: a directory that holds entries to remove
// becomes a link just before the first of them goes.
TEST_P(RaceTest, RemovalNeverDeletesThroughADirectorySwappedForALink) {
  const struct {
    const char* Swapped;   // the directory swapped
    const char16_t* Step;  // the entry about to be removed
    std::vector<std::string> Lines;
  } kCases[] = {
      {"d",
       u"d/y",
       {"5|Error deleting file - " + R("d/y") + kIsLink,
        "5|Error deleting file - " + R("d/x") + kIsLink,
        "5|Error deleting file - " + R("d/sub/z") + kIsLink,
        "5|Error deleting directory - " + R("d/sub") + kIsLink,
        "5|Error deleting file - " + R("d/a") + kIsLink,
        "5|Error deleting directory - " + R("d") + kChanged, "6|Mirror (full) finished", "0|"}},
      {"d/sub",
       u"d/sub/z",
       {"2|File is deleted - " + R("d/y"), "2|File is deleted - " + R("d/x"),
        "5|Error deleting file - " + R("d/sub/z") + kIsLink,
        "5|Error deleting directory - " + R("d/sub") + kChanged, "2|File is deleted - " + R("d/a"),
        "5|Error deleting directory - " + R("d") + " (Directory not empty)",
        "6|Mirror (full) finished", "0|"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Swapped);
    fs::remove_all(mirror_);
    fs::remove_all(Aside());
    for (const char* name : {"d/x", "d/y", "d/a", "d/sub/z"})
      qor_test::WriteFile(mirror_ / name, name);
    const SwapAt swap(QORTestStep::MirrorEntryRemoval, c.Step, mirror_ / c.Swapped, outside_,
                      Aside());
    EXPECT_EQ(LogLinesWithReasons(worker_.Run(JobMirrorFull, Request())), c.Lines);
    EXPECT_TRUE(swap.Swapped());
  }
}

// The copy pass and the copies made ahead of it: a master file, or the
// master directory that holds it, becomes a link just before the file is
// opened; the mirror never gets what the link leads to. (A directory the pass
// already holds open stays the directory it was, wherever it is moved.)
TEST_P(RaceTest, CopyNeverReadsAMasterEntrySwappedForALink) {
  const struct {
    const char* Swapped;
    const char16_t* Step;
    const char* File;
    const char* Target;  // in outside_
  } kCases[] = {{"f", u"f", "f", "f"}, {"sub", u"sub/z", "sub/z", ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Swapped);
    fs::remove_all(master_);
    fs::remove_all(mirror_);
    fs::remove_all(Aside());
    qor_test::WriteFile(master_ / "f", "master f");
    qor_test::WriteFile(master_ / "sub/z", "master z");
    fs::create_directories(mirror_ / "sub");  // so no pass opens the master's sub before the file
    const SwapAt swap(QORTestStep::MasterFileOpen, c.Step, master_ / c.Swapped, outside_ / c.Target,
                      Aside());
    const std::vector<std::string> lines =
        LogLinesWithReasons(worker_.Run(JobMirrorFull, Request()));
    EXPECT_TRUE(swap.Swapped());
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "5|Error opening file - " + M(c.File) + kIsLink),
        lines.end())
        << testing::PrintToString(lines);
    EXPECT_FALSE(fs::exists(fs::symlink_status(mirror_ / c.File)));
    for (const auto& entry : fs::recursive_directory_iterator(mirror_)) {
      if (entry.is_regular_file()) {
        EXPECT_EQ(qor_test::ReadFile(entry.path()).find("outside"), std::string::npos);
      }
    }
  }
}

// A binary comparison: the master directory becomes a link to a directory
// whose file equals the mirror's, just before the pair is read. The pair
// fails to open instead of passing for equal.
TEST_P(RaceTest, ComparisonNeverReadsThroughAMasterDirectorySwappedForALink) {
  qor_test::WriteFile(master_ / "sub/z", "master's sub/z");
  qor_test::WriteFile(mirror_ / "sub/z", "outside sub/z!");  // as long, as the outside file
  ASSERT_EQ(fs::file_size(master_ / "sub/z"), fs::file_size(mirror_ / "sub/z"));
  qor_test::WriteFile(outside_ / "sub/z", "outside sub/z!");
  before_ = Snapshot(outside_);
  const SwapAt swap(QORTestStep::MasterFileOpen, u"sub/z", master_ / "sub", outside_ / "sub",
                    Aside());
  EXPECT_EQ(LogLinesWithReasons(worker_.Run(JobCompare, Request(CompareSizeBinary))),
            (std::vector<std::string>{"5|Error opening file - " + M("sub/z") + kIsLink,
                                      "6|Compare finished", "0|"}));
  EXPECT_TRUE(swap.Swapped());
}

// A kept comparison applied to another mirror whose directory d exists: d
// becomes a link just before it is given its master's bits and owner (or,
// made new, just after it was made); and a directory becomes a link just
// before a copy is made in it. Neither the bits nor the owner of what the
// link leads to change, and nothing is created there.
TEST_P(RaceTest, CopyNeverChangesOrCreatesThroughAMirrorDirectorySwappedForALink) {
  qor_test::WriteFile(master_ / "d/f", "master d/f");
  qor_test::WriteFile(master_ / "e/new", "master e/new");
  qor_test::WriteFile(master_ / "n/f", "master n/f");
  fs::permissions(master_ / "d", fs::perms::owner_all);
  fs::permissions(master_ / "n", fs::perms::owner_all);
  if (geteuid() == 0) {
    for (const char* name : {"d", "n", "d/f", "n/f"}) {
      ASSERT_EQ(lchown((master_ / name).c_str(), kNobody, kNobody), 0);
    }
  }
  fs::create_directories(mirror_ / "e");
  worker_.Run(JobCompare, Request());  // d and n are missing there, e/new too

  const struct {
    QORTestStep Step;
    const char16_t* Name;
    const char* Swapped;
    std::vector<std::string> Lines;  // below the second mirror
  } kCases[] = {
      {QORTestStep::MirrorDirectoryChange,
       u"d",
       "d",
       {"5|Error changing directory attributes - d" + kIsLink,
        "5|Error creating file - d/f" + kIsLink}},
      {QORTestStep::MirrorDirectoryChange,
       u"n",
       "n",
       {"5|Error creating directory - n" + kIsLink, "5|Error creating file - n/f" + kIsLink}},
      {QORTestStep::MirrorFileCreation, u"e/new", "e", {"5|Error creating file - e/new" + kIsLink}},
  };
  int number = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Swapped);
    const fs::path second = temp_ / ("second" + std::to_string(++number));
    fs::create_directories(second / "d");
    fs::create_directories(second / "e");
    fs::remove_all(Aside());
    const SwapAt swap(c.Step, c.Name, second / c.Swapped, outside_, Aside());
    const std::vector<std::string> lines =
        LogLinesWithReasons(worker_.Run(JobAfterCompareAppend, Request(CompareSize, second)));
    EXPECT_TRUE(swap.Swapped());
    for (const std::string& line : c.Lines) {
      const std::size_t split = line.find(" - ") + 3;
      const std::string wanted =
          line.substr(0, split) + Utf8(qor_test::RootOf(second)) + line.substr(split);
      EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end())
          << wanted << " in " << testing::PrintToString(lines);
    }
    EXPECT_TRUE(qor_test::IsLink(second / c.Swapped));
  }
}

// A mirror directory equal to its master but for its bits gets them in
// place; it becomes a link just before. What the link leads to keeps its
// bits, and the directory's line says it failed.
TEST_P(RaceTest, AccessChangeInPlaceNeverReachesThroughAMirrorDirectorySwappedForALink) {
  qor_test::WriteFile(master_ / "d/f", "master d/f");
  fs::permissions(master_ / "d", fs::perms::owner_all);
  worker_.Run(JobMirrorFull, Request());
  fs::permissions(mirror_ / "d",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const SwapAt swap(QORTestStep::MirrorDirectoryChange, u"d", mirror_ / "d", outside_, Aside());
  EXPECT_EQ(LogLinesWithReasons(worker_.Run(JobMirrorFull, Request())),
            (std::vector<std::string>{"7|Attributes are different - " + R("d"),
                                      "5|Error changing directory attributes - " + R("d") + kIsLink,
                                      "6|Mirror (full) finished", "0|"}));
  EXPECT_TRUE(swap.Swapped());
}

INSTANTIATE_TEST_SUITE_P(Resolution, RaceTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Walk" : "Kernel";
                         });

}  // namespace
