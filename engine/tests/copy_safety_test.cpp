// What the copy pass promises about the mirror it writes: a copy takes its name
// only when it is complete, as a file of its own, with its master's permission
// bits (and owner, for root); nothing is written through a link or a hard link,
// and a master file is never overwritten by its own copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/tests/master_mirror_test.h"
#include "engine/tests/worker_harness.h"
#include "fs/file_access.h"
#include "fs/temp_name.h"
#include "fs/tests/test_paths.h"
#include "platform/name_conversion.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using qor_test::LogLines;
using qor_test::LogLinesWithReasons;
using qor_test::Report;
using qor_test::Utf8;

bool HasErrorLine(const std::vector<Report>& reports) {
  return std::any_of(reports.begin(), reports.end(), [](const Report& report) {
    return report.Type == ReportLogLine && report.Colour == LogRed;
  });
}

// The same file, by identity (device and inode; volume and file index).
bool SameFile(const fs::path& a, const fs::path& b) {
  QORFileStatus first;
  QORFileStatus second;
  return QORPathStatus(a.u16string(), false, &first) &&
         QORPathStatus(b.u16string(), false, &second) && first.SameFile(second);
}

using CopySafetyTest = qor_test::MasterMirrorOutsideTest;

// Permission bits and owners are POSIX's; nothing of them is carried on Windows.
#ifndef _WIN32
using qor_test::kNobody;

struct stat StatusOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

mode_t ModeOf(const fs::path& path) { return StatusOf(path).st_mode & 07777; }

void SetMode(const fs::path& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0) << path; }

// Files and the directories the pass creates get the master's 0777 bits,
// whatever the umask; set-user-ID and set-group-ID only with the owner (root),
// sticky never. Directories that shut their owner out are filled all the same.
TEST_F(CopySafetyTest, PermissionBitsAreCarriedAndSpecialBitsDropped) {
  const mode_t setId = geteuid() == 0 ? 06000 : 0;
  const struct {
    const char* Name;
    mode_t Master;
    mode_t Mirror;
  } kFiles[] = {
      {"f0600", 0600, 0600},
      {"f0700", 0700, 0700},
      {"f0755", 0755, 0755},
      {"f4755", 04755, static_cast<mode_t>(0755 | (setId & 04000))},
      {"f2640", 02640, static_cast<mode_t>(0640 | (setId & 02000))},
      {"f0444", 0444, 0444},
  };
  const struct {
    const char* Name;
    mode_t Master;
    mode_t Mirror;
  } kDirectories[] = {
      {"d0700", 0700, 0700},  {"d0750", 0750, 0750},
      {"d0555", 0555, 0555},  {"d0600", 0600, 0600},
      {"d1777", 01777, 0777}, {"d2755", 02755, static_cast<mode_t>(0755 | (setId & 02000))},
  };
  for (const auto& file : kFiles) {
    qor_test::WriteFile(master_ / file.Name, file.Name);
    SetMode(master_ / file.Name, file.Master);
  }
  for (const auto& directory : kDirectories) {
    qor_test::WriteFile(master_ / directory.Name / "inner", "inner");
    SetMode(master_ / directory.Name / "inner", 0640);
    SetMode(master_ / directory.Name, directory.Master);
  }

  const mode_t previous = umask(0077);
  const std::vector<Report> reports = worker_.Run(JobMirrorFull, Request());
  umask(previous);
  EXPECT_FALSE(HasErrorLine(reports)) << testing::PrintToString(LogLines(reports));
  for (const auto& file : kFiles) {
    EXPECT_EQ(ModeOf(mirror_ / file.Name), file.Mirror) << file.Name;
    EXPECT_EQ(qor_test::ReadFile(mirror_ / file.Name), file.Name);
  }
  for (const auto& directory : kDirectories) {
    EXPECT_EQ(ModeOf(mirror_ / directory.Name), directory.Mirror) << directory.Name;
    EXPECT_EQ(ModeOf(mirror_ / directory.Name / "inner"), 0640u) << directory.Name;
  }
}

// A kept result applied to a mirror that lacks the directories of a file: they
// are made on the way with their master's bits too.
TEST_F(CopySafetyTest, DirectoriesMadeOnTheWayGetTheirMastersBits) {
  qor_test::WriteFile(master_ / "a/b/f", "new");
  qor_test::WriteFile(mirror_ / "a/b/f", "older");
  SetMode(master_ / "a/b", 0700);
  SetMode(master_ / "a", 0750);
  worker_.Run(JobCompare, Request());
  const fs::path second = temp_ / "second";

  const std::vector<Report> reports =
      worker_.Run(JobAfterCompareAppend, Request(CompareSize, second));
  const std::string s = Utf8(qor_test::RootOf(second));
  EXPECT_EQ(LogLines(reports),
            (std::vector<std::string>{"1|File is copied - " + s + "a/b/f",
                                      "6|Mirror After Compare (append) finished", "0|"}));
  EXPECT_EQ(ModeOf(second / "a"), 0750u);
  EXPECT_EQ(ModeOf(second / "a/b"), 0700u);
  EXPECT_EQ(qor_test::ReadFile(second / "a/b/f"), "new");
}

TEST_F(CopySafetyTest, OwnerAndGroupAreCarriedWhenRunningAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give files away";
  qor_test::WriteFile(master_ / "theirs", "private to nobody");
  qor_test::WriteFile(master_ / "dir/mine", "root's");
  SetMode(master_ / "theirs", 0640);
  ASSERT_EQ(lchown((master_ / "theirs").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(lchown((master_ / "dir").c_str(), kNobody, kNobody), 0);

  const std::vector<Report> reports = worker_.Run(JobMirrorFull, Request());
  EXPECT_FALSE(HasErrorLine(reports)) << testing::PrintToString(LogLines(reports));
  const struct {
    const char* Name;
    uid_t Owner;
  } kCases[] = {{"theirs", kNobody}, {"dir", kNobody}, {"dir/mine", 0}};
  for (const auto& c : kCases) {
    const struct stat status = StatusOf(mirror_ / c.Name);
    EXPECT_EQ(status.st_uid, c.Owner) << c.Name;
    EXPECT_EQ(status.st_gid, c.Owner) << c.Name;
  }
  EXPECT_EQ(ModeOf(mirror_ / "theirs"), 0640u);
}

#endif

// Hard-linked snapshots: the mirror's name is given a new file, and the file
// it shared stays as it was, bytes and mode.
TEST_F(CopySafetyTest, AMirrorFileLinkedElsewhereIsReplacedNeverWrittenThrough) {
  for (const JobType job : {JobMirrorFull, JobMirrorAppend}) {
    SCOPED_TRACE(job);
    const fs::path shared = outside_ / ("snapshot" + std::to_string(job));
    qor_test::WriteFile(shared, "yesterday's snapshot");
    fs::remove(mirror_ / "f");
    fs::create_hard_link(shared, mirror_ / "f");
    qor_test::WriteFile(master_ / "f", "today");
#ifndef _WIN32
    SetMode(shared, 0444);
    SetMode(master_ / "f", 0640);
#endif

    const std::vector<Report> reports = worker_.Run(job, Request());
    const std::vector<std::string> lines = LogLines(reports);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1|File is copied - " + R("f")), lines.end());
    EXPECT_FALSE(HasErrorLine(reports)) << testing::PrintToString(lines);
    EXPECT_EQ(qor_test::ReadFile(shared), "yesterday's snapshot");
    EXPECT_FALSE(SameFile(shared, mirror_ / "f"));
    EXPECT_EQ(qor_test::ReadFile(mirror_ / "f"), "today");
#ifndef _WIN32
    EXPECT_EQ(ModeOf(shared), 0444u);
    EXPECT_EQ(StatusOf(shared).st_nlink, 1u);
    EXPECT_EQ(ModeOf(mirror_ / "f"), 0640u);
#endif
  }
}

// A kept result applied to a mirror whose file is the master file itself (a
// hard link): the item fails and the master file keeps every byte.
TEST_F(CopySafetyTest, TheMasterFileAtTheMirrorPathIsNeverTruncated) {
  qor_test::WriteFile(master_ / "f", "precious master data");
#ifndef _WIN32
  SetMode(master_ / "f", 0400);
#endif
  qor_test::WriteFile(master_ / "later", "later");
  worker_.Run(JobCompare, Request());
  const fs::path second = temp_ / "second";
  fs::create_directories(second);
  fs::create_hard_link(master_ / "f", second / "f");

  const std::vector<Report> reports =
      worker_.Run(JobAfterCompareAppend, Request(CompareSize, second));
  const std::string s = Utf8(qor_test::RootOf(second));
  EXPECT_EQ(
      LogLinesWithReasons(reports),
      (std::vector<std::string>{"5|Error creating file - " + s + "f (Is the master file itself)",
                                "1|File is copied - " + s + "later",
                                "6|Mirror After Compare (append) finished", "0|"}));
  EXPECT_EQ(qor_test::ReadFile(master_ / "f"), "precious master data");
  EXPECT_TRUE(SameFile(master_ / "f", second / "f"));
#ifndef _WIN32
  EXPECT_EQ(ModeOf(master_ / "f"), 0400u);
#endif
}

// Where the master has a directory and the mirror a link to one, nothing is
// created, neither the directory nor anything below it (append mirror, or a
// kept result applied to another mirror).
TEST_F(CopySafetyTest, AMirrorLinkWhereTheMasterHasADirectoryIsNoDirectory) {
  QOR_SKIP_WITHOUT_LINKS();
  qor_test::WriteFile(master_ / "d/x", "x");
  qor_test::WriteFile(outside_ / "keep", "keep");
  const fs::path second = temp_ / "second";
  fs::create_directories(second);
  fs::create_directory_symlink(outside_, second / "d");
  worker_.Run(JobCompare, Request());

  fs::create_directory_symlink(outside_, mirror_ / "d");
  const struct {
    JobType Job;
    fs::path Mirror;
    const char* End;
  } kCases[] = {{JobAfterCompareFull, second, "6|Mirror After Compare (full) finished"},
                {JobMirrorAppend, mirror_, "6|Mirror (append) finished"}};
  for (const auto& c : kCases) {
    const std::string m = Utf8(qor_test::RootOf(c.Mirror));
    SCOPED_TRACE(m);
    EXPECT_EQ(LogLinesWithReasons(worker_.Run(c.Job, Request(CompareSize, c.Mirror))),
              (std::vector<std::string>{
                  "5|Error creating directory - " + m + "d (Is a symbolic link)",
                  "5|Error creating file - " + m + Native("d/x") + " (Is a symbolic link)", c.End,
                  "0|"}));
    EXPECT_TRUE(qor_test::IsLink(c.Mirror / "d"));
  }
  EXPECT_EQ(qor_test::EntryNames(outside_), (std::vector<std::string>{"keep"}));
}

// Unfinished copies of a killed run are found by their names, in the mirror
// only, and only where the master has no entry of that name: a compare never
// lists them and the next scan of the mirror deletes them. A master file of
// such a name is an ordinary file, copied and compared like any other, and
// its copy in the mirror is never taken for a leftover.
TEST_F(CopySafetyTest, LeftoversOfAKilledRunAreRemovedAndNeverTakenForEntries) {
  const std::string rootLeftover = Utf8(QORTemporaryName());
  const std::string deepLeftover = Utf8(QORTemporaryName());
  const std::string masterNamed = Utf8(QORTemporaryName());
  ASSERT_TRUE(QORIsTemporaryName(QORFromNativeName(rootLeftover)));
  qor_test::WriteFile(mirror_ / rootLeftover, "half a copy");
  qor_test::WriteFile(mirror_ / "sub" / deepLeftover, "half another");
  qor_test::WriteFile(master_ / "sub/real", "real");
  qor_test::WriteFile(master_ / masterNamed, "a file of the master's own");
  // Names only near the pattern are nobody's leftovers either.
  const std::string upper = ".qormirror-0123456789ABCDEF.tmp";
  const std::string shorter = ".qormirror-0123456789abcde.tmp";
  qor_test::WriteFile(mirror_ / upper, "U");
  qor_test::WriteFile(mirror_ / shorter, "S");

  const std::vector<Report> compare = worker_.Run(JobCompare, Request());
  EXPECT_EQ(LogLines(compare), (std::vector<std::string>{
                                   "4|Not need - " + R(shorter), "4|Not need - " + R(upper),
                                   "4|Not exist - " + R(masterNamed),
                                   "4|Not exist - " + R("sub/real"), "6|Compare finished", "0|"}));
  EXPECT_EQ(qor_test::EntryNames(mirror_), (std::vector<std::string>{upper, shorter, "sub"}));

  const std::vector<Report> append = worker_.Run(JobMirrorAppend, Request());
  EXPECT_EQ(LogLines(append), (std::vector<std::string>{"1|File is copied - " + R(masterNamed),
                                                        "1|File is copied - " + R("sub/real"),
                                                        "6|Mirror (append) finished", "0|"}));
  // Appending again finds the master's file in the mirror, and keeps it.
  qor_test::WriteFile(master_ / masterNamed, "a file of the master's own, changed");
  const std::vector<Report> again = worker_.Run(JobMirrorAppend, Request());
  EXPECT_EQ(LogLines(again),
            (std::vector<std::string>{"4|File has different size - " + R(masterNamed),
                                      "1|File is copied - " + R(masterNamed),
                                      "6|Mirror (append) finished", "0|"}));
  EXPECT_EQ(qor_test::ReadFile(mirror_ / masterNamed), "a file of the master's own, changed");
  EXPECT_EQ(LogLines(worker_.Run(JobCompare, Request())),
            (std::vector<std::string>{"4|Not need - " + R(shorter), "4|Not need - " + R(upper),
                                      "6|Compare finished", "0|"}));
}

}  // namespace
