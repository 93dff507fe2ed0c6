// Earlier versions kept by the jobs on the real worker thread: deleted and
// replaced mirror files moved into a run folder of the versions folder or
// into the desktop's trash, the refusals before anything is touched, old run
// folders removed, a copy that reads back wrong, and the deletion limit of a
// mirror after a compare.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/copy_verifier.h"
#include "engine/test_hooks.h"
#include "engine/tests/master_mirror_test.h"
#include "engine/tests/worker_harness.h"
#include "fs/tests/scoped_environment.h"
#include "fs/versions_folder.h"
#include "platform/local_time.h"

namespace {

namespace fs = std::filesystem;
using qor_test::LinesWith;
using qor_test::LogLines;
using qor_test::LogLinesWithReasons;
using qor_test::ReadFile;
using qor_test::Refused;
using qor_test::Report;
using qor_test::Utf8;

// Runs full mirror, compare and after-compare jobs through worker_ on a master and a mirror under
// temp_, then checks the files, the run folders and the report lines they leave behind.
// VersionsTest writes the trees with fixed modification times, builds requests whose Keep field
// says where deleted and replaced entries go, and lists run folders by parsing their names. Some
// tests install a hook with QORSetTestHook or QORSetVerifyTestHook before Run and clear it
// afterwards, so the hook fires mid-job on the worker thread. kTime is the base modification time,
// so a master file written at kTime + 100 is newer than its mirror copy.
constexpr std::int64_t kTime = 1'600'000'000;

class VersionsTest : public qor_test::MasterMirrorOutsideTest {
 protected:
  // Each file gets its parent directories and a fixed modified time, so equal content written at
  // the default kTime (as same.txt is) compares as unchanged between the trees.
  void Write(const fs::path& path, std::string_view content, std::int64_t time = kTime) {
    fs::create_directories(path.parent_path());
    qor_test::WriteFile(path, content);
    qor_test::SetModified(path, time);
  }

  // A mirror with one file the master changed, one it lacks and a directory
  // it lacks; the master with one new file.
  void MakeTrees() {
    Write(master_ / "same.txt", "same");
    Write(mirror_ / "same.txt", "same");
    Write(master_ / "changed.txt", "new version", kTime + 100);
    Write(mirror_ / "changed.txt", "the old version");
    Write(mirror_ / "gone.txt", "gone");
    Write(mirror_ / "old" / "inner" / "deep.txt", "deep");
    Write(master_ / "new.txt", "new");
  }

  // An empty folder leaves VersionsFolder as an empty string, which the "none named" refusal and
  // the trash test both rely on; keepDays stays at -1 unless a test is about removing old run
  // folders.
  QORJobRequest Keeping(std::int32_t place, const fs::path& folder = {}, int keepDays = -1) const {
    QORJobRequest request = Request();
    request.Keep = {.Place = place,
                    .VersionsFolder = folder.empty() ? std::u16string() : folder.u16string(),
                    .KeepDays = keepDays};
    return request;
  }

  // The run folders in folder.
  static std::vector<fs::path> RunFolders(const fs::path& folder) {
    std::vector<fs::path> runs;
    // A missing folder yields no runs here, because directory_iterator would otherwise throw.
    if (!fs::is_directory(folder)) return runs;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      QORLocalTime start;
      // Only names that parse as run folder names count, so a user's own folder such as "not a
      // run" is never listed.
      if (QORParseRunFolderName(entry.path().filename().u16string(), &start)) {
        runs.push_back(entry.path());
      }
    }
    // Sorting keeps front() and the counts stable whatever order the directory returns.
    std::sort(runs.begin(), runs.end());
    return runs;
  }

  // The versions folder lies under temp_, outside both the master and the mirror, so the accepted
  // cases need no exclusions.
  const fs::path versions_ = temp_ / "versions";
};

TEST_F(VersionsTest, DeletedAndReplacedFilesGoToARunFolderWithTheirPaths) {
  MakeTrees();
  const std::vector<Report> reports =
      worker_.Run(JobMirrorFull, Keeping(EntriesToVersions, versions_));

  const std::vector<fs::path> runs = RunFolders(versions_);
  ASSERT_EQ(runs.size(), 1u) << ::testing::PrintToString(LogLines(reports));
  const fs::path& run = runs.front();
  // The run folder keeps paths relative to the mirror, so the directories "old" and "old/inner"
  // are recreated in it to hold deep.txt.
  EXPECT_EQ(qor_test::EntryNames(run),
            (std::vector<std::string>{"changed.txt", "gone.txt", "old", "old/inner",
                                      "old/inner/deep.txt"}));
  EXPECT_EQ(ReadFile(run / "gone.txt"), "gone");
  EXPECT_EQ(ReadFile(run / "old/inner/deep.txt"), "deep");
  EXPECT_EQ(ReadFile(run / "changed.txt"), "the old version");
  EXPECT_EQ(qor_test::EntryNames(mirror_),
            (std::vector<std::string>{"changed.txt", "new.txt", "same.txt"}));
  EXPECT_EQ(ReadFile(mirror_ / "changed.txt"), "new version");

  // Both deletions are expected before the replacement, each as a level-2 line with the
  // mirror-relative path.
  EXPECT_EQ(
      LinesWith(reports, "versions - "),
      (std::vector<std::string>{"2|File is moved to versions - " + R("old/inner/deep.txt"),
                                "2|File is moved to versions - " + R("gone.txt"),
                                "2|Replaced file is moved to versions - " + R("changed.txt")}));
  // A file that went to versions is reported only as moved, never also as deleted.
  EXPECT_TRUE(LinesWith(reports, "File is deleted").empty());
  // The directories that held only what went to versions are removed as always.
  EXPECT_EQ(LinesWith(reports, "Directory is deleted - ").size(), 2u);
  EXPECT_TRUE(LinesWith(reports, "Error").empty()) << ::testing::PrintToString(LogLines(reports));
}

// Each refusal comes before either tree or the folder is touched.
TEST_F(VersionsTest, AFolderThatCannotKeepTheMirrorsFilesIsRefused) {
  MakeTrees();
  const fs::path other = temp_ / "other-fs";
  // A 1 MiB (1048576-byte) file system mounted at other gives a folder that is not on the mirror's
  // file system; mounting may fail on the host.
  const qor_test::SmallFileSystem otherFileSystem(other, 1048576);
  const struct {
    const char* Name;
    fs::path Folder;
    std::vector<std::u16string> Exclusions;
    std::string Line;  // the refusal line's start; empty: accepted
  } kCases[] = {
      {"inside the master", master_ / "v", {}, "Versions folder is inside the master directory - "},
      {"the master itself", master_, {}, "Versions folder is inside the master directory - "},
      {"inside the mirror", mirror_ / "v", {}, "Versions folder is inside the mirror directory - "},
      {"holding the mirror", temp_.Path(), {}, "Versions folder holds the master directory - "},
      {"none named", {}, {}, "No versions folder is named for the mirror - "},
      {"another file system",
       other / "v",
       {},
       "Versions folder is not on the mirror's file system - "},
      {"in a part of the mirror left out", mirror_ / "kept" / "v", {u"/kept/"}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    // Only the case that uses the other file system depends on the mount, so it alone is skipped,
    // with the reason printed.
    if (c.Folder.native().starts_with(other.native()) && !otherFileSystem.Mounted()) {
      std::cout << "skipped: " << otherFileSystem.Why() << "\n";
      continue;
    }
    QORJobRequest request = Keeping(EntriesToVersions, c.Folder);
    request.Exclusions = c.Exclusions;
    const std::vector<Report> reports = worker_.Run(JobMirrorFull, request);
    // The accepted case changes the mirror, so its folder is removed and the trees are rebuilt
    // before the next case runs.
    if (c.Line.empty()) {
      EXPECT_FALSE(Refused(reports)) << ::testing::PrintToString(LogLines(reports));
      EXPECT_EQ(RunFolders(c.Folder).size(), 1u);
      fs::remove_all(c.Folder);
      MakeTrees();
      continue;
    }
    EXPECT_TRUE(Refused(reports));
    EXPECT_EQ(LinesWith(reports, c.Line).size(), 1u) << ::testing::PrintToString(LogLines(reports));
    // Neither tree changed: the deleted file and the old replaced version are still there, and the
    // new master file was never copied.
    EXPECT_EQ(ReadFile(mirror_ / "gone.txt"), "gone");
    EXPECT_EQ(ReadFile(mirror_ / "changed.txt"), "the old version");
    EXPECT_FALSE(fs::exists(mirror_ / "new.txt"));
    // The master and temp_ already exist and an empty path names nothing, so only the other
    // folders are checked for never having been created.
    if (!c.Folder.empty() && c.Folder != master_ && c.Folder != temp_.Path()) {
      EXPECT_FALSE(fs::exists(c.Folder));
    }
  }
}

TEST_F(VersionsTest, RunFoldersOlderThanTheDaysToKeepAreRemovedAtTheEnd) {
  MakeTrees();
  // Both names parse as run folders (one with a " (2)" suffix) and are far more than 400 days old.
  Write(versions_ / "2001-02-03 040506" / "a.txt", "ancient");
  Write(versions_ / "2001-02-03 040506 (2)" / "b.txt", "ancient too");
  // This folder's name does not parse as a run folder, so it is kept however old its content is.
  Write(versions_ / "not a run" / "c.txt", "the user's own");
  const QORLocalTime now = QORLocalTimeNow();
  // January 1 of the current year is at most 365 days back, which is less than the 400 days kept,
  // so this run folder stays.
  const std::u16string recent = QORRunFolderName({.Year = now.Year, .Month = 1, .Day = 1});
  Write(versions_ / recent / "d.txt", "this year");

  const std::vector<Report> reports =
      worker_.Run(JobMirrorFull, Keeping(EntriesToVersions, versions_, /*keepDays=*/400));

  EXPECT_FALSE(fs::exists(versions_ / "2001-02-03 040506"));
  EXPECT_FALSE(fs::exists(versions_ / "2001-02-03 040506 (2)"));
  EXPECT_TRUE(fs::exists(versions_ / "not a run" / "c.txt"));
  EXPECT_TRUE(fs::exists(versions_ / recent / "d.txt"));
  // The two left are the recent folder and the one this run created for its own deleted and
  // replaced files.
  EXPECT_EQ(RunFolders(versions_).size(), 2u);  // this year's and this run's
  // One line is written for each of the two removed run folders.
  EXPECT_EQ(LinesWith(reports, "Old versions are removed - ").size(), 2u)
      << ::testing::PrintToString(LogLines(reports));
}

// An old run folder that cannot be removed whole (a file system mounted in
// it, which binds root too) is left with an error line that says why; the
// other old run folder goes as usual.
TEST_F(VersionsTest, AnOldRunFolderThatCannotBeRemovedIsAnErrorLineThatSaysWhy) {
  MakeTrees();
  Write(versions_ / "2001-02-03 040506" / "a.txt", "ancient");
  Write(versions_ / "2001-02-04 040506" / "b.txt", "ancient too");
  // A file system mounted inside the first old run folder makes its whole removal fail with EBUSY.
  const qor_test::SmallFileSystem mounted(versions_ / "2001-02-03 040506" / "mounted", 1048576);
  // Skipped when the host cannot mount the small file system.
  if (!mounted.Mounted()) GTEST_SKIP() << mounted.Why();

  const std::vector<Report> reports =
      worker_.Run(JobMirrorFull, Keeping(EntriesToVersions, versions_, /*keepDays=*/400));

  // RootOf's result is joined directly to the run folder name in the expected line, so it already
  // ends in a separator.
  const std::string folder = Utf8(qor_test::RootOf(versions_));
  // The line's text stays as it was: the reason travels beside it.
  EXPECT_EQ(LinesWith(reports, "old versions"),
            (std::vector<std::string>{"5|Error removing old versions - " + folder +
                                      "2001-02-03 040506"}));
  std::vector<std::string> failed;
  // LogLinesWithReasons appends each line's reason in parentheses, and that is where "Device or
  // resource busy" appears.
  for (const std::string& line : LogLinesWithReasons(reports)) {
    if (line.find("Error removing old versions - ") != std::string::npos) failed.push_back(line);
  }
  EXPECT_EQ(failed, (std::vector<std::string>{"5|Error removing old versions - " + folder +
                                              "2001-02-03 040506 (Device or resource busy)"}));
  EXPECT_TRUE(fs::exists(versions_ / "2001-02-03 040506" / "mounted"));
  // The second old run folder holds no mount, so it is removed even though the first one failed.
  EXPECT_FALSE(fs::exists(versions_ / "2001-02-04 040506"));
}

TEST_F(VersionsTest, TheTrashTakesDeletedAndReplacedFilesWithWhatRestoresThem) {
  MakeTrees();
  // XDG_DATA_HOME is pointed at temp_/data, so the trash used is temp_/data/Trash.
  const qor_test::ScopedEnvironment dataHome("XDG_DATA_HOME", (temp_ / "data").string());
  // No versions folder is named here, because the trash needs none.
  const std::vector<Report> reports = worker_.Run(JobMirrorFull, Keeping(EntriesToTrash));

  const fs::path trash = temp_ / "data" / "Trash";
  // The trash keeps names only, flat under files/: deep.txt sits there without old/inner, and no
  // directories are moved in.
  EXPECT_EQ(qor_test::EntryNames(trash / "files"),
            (std::vector<std::string>{"changed.txt", "deep.txt", "gone.txt"}))
      << ::testing::PrintToString(LogLines(reports));
  EXPECT_EQ(ReadFile(trash / "files" / "changed.txt"), "the old version");
  // The .trashinfo file records the original location, which is what lets the file be restored.
  const std::string info = ReadFile(trash / "info" / "deep.txt.trashinfo");
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=")) << info;
  // The recorded Path holds the canonical mirror path, so mirror_ is resolved the same way before
  // the search.
  EXPECT_NE(info.find(fs::canonical(mirror_).string() + "/old/inner/deep.txt\n"), std::string::npos)
      << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
  EXPECT_EQ(ReadFile(mirror_ / "changed.txt"), "new version");
  EXPECT_EQ(
      LinesWith(reports, "the trash - "),
      (std::vector<std::string>{"2|File is moved to the trash - " + R("old/inner/deep.txt"),
                                "2|File is moved to the trash - " + R("gone.txt"),
                                "2|Replaced file is moved to the trash - " + R("changed.txt")}));
}

// A file that cannot be kept is neither deleted nor replaced.
TEST_F(VersionsTest, AFileThatCannotBeKeptStaysAsItWas) {
  Write(mirror_ / "a-gone.txt", "gone");
  Write(master_ / "d" / "f.txt", "new version", kTime + 100);
  Write(mirror_ / "d" / "f.txt", "the old version");
  // Once the first file is in the run folder, a file takes the place of the
  // folder "d" that the old d/f.txt needs there.
  QORSetTestHook([&](QORTestStep step, std::u16string_view name) {
    // Every other step, and any other name, passes through untouched.
    if (step != QORTestStep::MirrorFileCreation || name != u"d/f.txt") return;
    // If no run folder exists yet the loop does nothing, which is why a-gone.txt is there: its
    // move creates the run folder before d/f.txt is handled. Writing a file named "d" there makes
    // moving the old d/f.txt fail with ENOTDIR.
    for (const fs::path& run : RunFolders(versions_)) qor_test::WriteFile(run / "d", "in the way");
  });
  const std::vector<Report> reports =
      worker_.Run(JobMirrorFull, Keeping(EntriesToVersions, versions_));
  // The hook is cleared so that later tests run without it.
  QORSetTestHook({});

  // The move to versions failed, so the mirror keeps the old d/f.txt rather than losing it to the
  // new copy.
  EXPECT_EQ(ReadFile(mirror_ / "d" / "f.txt"), "the old version");
  std::vector<std::string> failed;
  for (const std::string& line : LogLinesWithReasons(reports)) {
    if (line.find("Error moving file to versions - ") != std::string::npos) failed.push_back(line);
  }
  EXPECT_EQ(failed, std::vector<std::string>{"5|Error moving file to versions - " + R("d/f.txt") +
                                             " (Not a directory)"});
  // No file is copied at all: the replacement is abandoned along with the failed keep.
  EXPECT_TRUE(LinesWith(reports, "File is copied").empty());
  ASSERT_EQ(RunFolders(versions_).size(), 1u);
  // The move that happened before the failure stays in the run folder.
  EXPECT_EQ(ReadFile(RunFolders(versions_).front() / "a-gone.txt"), "gone");
}

// The copy is changed on the disk between the copy and its read-back.
TEST_F(VersionsTest, ACopyThatReadsBackWrongIsAFailedItemAndTakesNoName) {
  Write(master_ / "bad.txt", "the master's bytes", kTime + 100);
  Write(mirror_ / "bad.txt", "the mirror's old bytes");
  Write(master_ / "good.txt", "fine");
  QORJobRequest request = Request();
  // With Verify set, each copy is read back and compared before it replaces anything, and the
  // verify hook runs at that point.
  request.Verify = true;
  // The hook reads at most 64 bytes from offset 0; only bad.txt's copy matches, and writing "X" at
  // offset 4 turns it into "the Xaster's bytes", so the read-back differs.
  QORSetVerifyTestHook([](QORFileHandle copy) {
    std::string content(64, '\0');
    const ssize_t length = pread(copy, content.data(), content.size(), 0);
    if (length > 0 && std::string_view(content.data(), length) == "the master's bytes") {
      ASSERT_EQ(pwrite(copy, "X", 1, 4), 1);
    }
  });
  const std::vector<Report> reports = worker_.Run(JobMirrorFull, request);
  QORSetVerifyTestHook({});

  EXPECT_EQ(LinesWith(reports, "verification"),
            std::vector<std::string>{"5|File verification failed - " + R("bad.txt")});
  // The failed copy never takes bad.txt's name, so the mirror keeps its old bytes.
  EXPECT_EQ(ReadFile(mirror_ / "bad.txt"), "the mirror's old bytes");
  EXPECT_EQ(ReadFile(mirror_ / "good.txt"), "fine");
  // good.txt's content does not match the hook's test, so its copy verifies and is the only one
  // reported as copied.
  EXPECT_EQ(LinesWith(reports, "File is copied - "),
            std::vector<std::string>{"1|File is copied - " + R("good.txt")});
}

TEST_F(VersionsTest, AMirrorAfterCompareKeepsToTheDeletionLimit) {
  MakeTrees();
  // The after-compare runs below act on the result of this compare.
  worker_.Run(JobCompare, Request());
  QORJobRequest limited = Request();
  limited.MaxDelete = {.Value = 1, .Percent = false};  // gone.txt, old, inner, deep.txt: 4
  // Four deletions exceed the limit of 1, so the job is refused before it touches the mirror.
  const std::vector<Report> refused = worker_.Run(JobAfterCompareFull, limited);
  EXPECT_TRUE(Refused(refused));
  EXPECT_EQ(LinesWith(refused, "Too many entries to delete - ").size(), 1u)
      << ::testing::PrintToString(LogLines(refused));
  EXPECT_TRUE(fs::exists(mirror_ / "gone.txt"));
  EXPECT_FALSE(fs::exists(mirror_ / "new.txt"));

  // A limit of 4 equals the count and is allowed, and this second after-compare run works without
  // a new compare.
  limited.MaxDelete = {.Value = 4, .Percent = false};
  const std::vector<Report> done = worker_.Run(JobAfterCompareFull, limited);
  EXPECT_FALSE(Refused(done));
  EXPECT_FALSE(fs::exists(mirror_ / "gone.txt"));
  EXPECT_TRUE(fs::exists(mirror_ / "new.txt"));
}

// Above the threshold a full mirror waits after its scans for the answer,
// which the observer gives as the window's controller would.
TEST_F(VersionsTest, AFullMirrorAboveTheThresholdAsksAndANoLeavesBothTreesAlone) {
  const struct {
    const char* Name;
    QORDeletionQuestion Question;
    std::uint8_t Answer;  // kNoAnswer: none is asked for
    bool Deleted;
  } kCases[] = {
      {"below the count", {.Entries = 4, .Percent = 100}, ZB_Thread::kNoAnswer, true},
      {"above the count, yes", {.Entries = 3, .Percent = 100}, ZB_Thread::kDeletionsAllowed, true},
      {"above the count, no", {.Entries = 3, .Percent = 100}, ZB_Thread::kDeletionsDeclined, false},
      // gone.txt, old, old/inner, old/inner/deep.txt: 4 of the mirror's 6 entries
      {"above the share, no",
       {.Entries = QORDeletionQuestion::kNever, .Percent = 66},
       ZB_Thread::kDeletionsDeclined,
       false},
      {"within the share",
       {.Entries = QORDeletionQuestion::kNever, .Percent = 67},
       ZB_Thread::kNoAnswer,
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    // A "yes" or unasked case changes the mirror, so each case starts again from an empty mirror.
    fs::remove_all(mirror_);
    fs::create_directories(mirror_);
    MakeTrees();
    QORJobRequest request = Request();
    request.AskBeforeDeleting = c.Question;
    std::vector<Report> questions;
    const std::vector<Report> reports =
        worker_.Run(JobMirrorFull, request, [&](const Report& report, ZB_Thread& worker) {
          if (report.Type != ReportDeletionQuestion) return;
          questions.push_back(report);
          worker.DeletionAnswer.store(c.Answer);
        });
    // No question is expected where 4 deletions do not exceed Entries (4) or the share (4 of 6 is
    // 66.7%, within 67 but above 66).
    ASSERT_EQ(questions.size(), c.Answer == ZB_Thread::kNoAnswer ? 0u : 1u);
    if (!questions.empty()) {
      EXPECT_EQ(questions[0].Items, 4u);
      EXPECT_EQ(questions[0].Bytes, 8u);  // "gone" and "deep"
    }
    EXPECT_EQ(fs::exists(mirror_ / "gone.txt"), !c.Deleted);
    EXPECT_EQ(fs::exists(mirror_ / "new.txt"), c.Deleted);
    // A "no" leaves even the changed file unreplaced, so the whole job changed nothing.
    EXPECT_EQ(ReadFile(mirror_ / "changed.txt"), c.Deleted ? "new version" : "the old version");
    EXPECT_EQ(LinesWith(reports, "Deletions not confirmed, nothing is changed - ").size(),
              c.Deleted ? 0u : 1u)
        << ::testing::PrintToString(LogLines(reports));
  }
}

}  // namespace
