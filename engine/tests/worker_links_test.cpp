// Symbolic links on the real worker thread: scanned as entries of their own on
// both sides, paired by their target texts, created by the copy pass with the
// master's target text unchanged, and never a reason to act on what they
// point to.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/tests/master_mirror_test.h"
#include "engine/tests/worker_harness.h"

namespace {

namespace fs = std::filesystem;
using qor_test::kNobody;
using qor_test::LogLines;
using qor_test::LogLinesWithReasons;
using qor_test::Report;
using qor_test::Utf8;

// Ends the test process instead of letting an endless scan hang the run.
class Watchdog {
 public:
  Watchdog() { alarm(120); }
  ~Watchdog() { alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

class LinkTest : public qor_test::MasterMirrorTest {
 protected:
  // A link whose own modification time is unixSeconds.
  static void Link(const std::string& target, const fs::path& path,
                   std::int64_t unixSeconds = 1'600'000'000) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    qor_test::SetModified(path, unixSeconds);
  }

  static std::string TargetOf(const fs::path& path) {
    if (!qor_test::IsLink(path)) return "<no link>";
    return fs::read_symlink(path).native();
  }

  // Every entry directly in directory, by name.
  static std::set<std::string> Names(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
      names.insert(entry.path().filename().native());
    }
    return names;
  }

  // Runs the job in a child that gives up root for nobody; the tree must be
  // usable by nobody where the job needs it.
  static std::vector<Report> RunAsNobody(JobType type, const QORJobRequest& request) {
    int status = -1;
    std::vector<Report> reports = qor_test::RunInChild(
        [&] {
          if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            _exit(4);
          }
          qor_test::WorkerHarness worker;
          return worker.Run(type, request);
        },
        &status);
    EXPECT_EQ(status, 0);
    return reports;
  }

  void GiveToNobody(const fs::path& top) const {
    ASSERT_EQ(lchown(top.c_str(), kNobody, kNobody), 0);
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
  }

  // One job on a worker of its own, ended before the call returns: the tests
  // that fork must not hold a running thread.
  static std::vector<Report> Run(JobType type, const QORJobRequest& request) {
    qor_test::WorkerHarness worker;
    return worker.Run(type, request);
  }

  const fs::path elsewhere_ = temp_ / "elsewhere";
};

// Links to "/", to themselves, in a circle, up the tree, nowhere and out of
// the tree: the scan ends, nothing they point to is copied, and each becomes a
// link in the mirror with the very same target text and its own time.
TEST_F(LinkTest, MasterLinksAreMirroredAsLinksWithTheirTargetTexts) {
  const Watchdog watchdog;
  qor_test::WriteFile(elsewhere_ / "dir/inside", "inside");
  qor_test::WriteFile(elsewhere_ / "file", "file");
  const struct {
    std::string Name;
    std::string Target;
  } kLinks[] = {
      {"adir", "../elsewhere/dir"},  // relative: it stays relative
      {"bfile", (elsewhere_ / "file").native()},
      {"cnowhere", "nowhere"},
      {"droot", "/"},
      {"eself", "eself"},
      {"fping", "gpong"},
      {"gpong", "fping"},
      {"hsub/up", ".."},
      {"icafe", "caf\xE9/\xFF"},  // not UTF-8
  };
  for (const auto& link : kLinks) Link(link.Target, master_ / link.Name);
  if (geteuid() == 0) {
    ASSERT_EQ(lchown((master_ / "bfile").c_str(), kNobody, kNobody), 0);
  }

  const std::vector<Report> reports = Run(JobMirrorFull, Request(CompareSizeTime));
  EXPECT_EQ(LogLines(reports),
            (std::vector<std::string>{
                "1|Link is created - " + R("adir"), "1|Link is created - " + R("bfile"),
                "1|Link is created - " + R("cnowhere"), "1|Link is created - " + R("droot"),
                "1|Link is created - " + R("eself"), "1|Link is created - " + R("fping"),
                "1|Link is created - " + R("gpong"), "3|Directory is created - " + R("hsub"),
                "1|Link is created - " + R("hsub/up"), "1|Link is created - " + R("icafe"),
                "6|Mirror (full) finished", "0|"}));
  for (const auto& link : kLinks) {
    SCOPED_TRACE(link.Name);
    EXPECT_EQ(TargetOf(mirror_ / link.Name), link.Target);
    struct stat copy {};
    ASSERT_EQ(lstat((mirror_ / link.Name).c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mtim.tv_sec, 1'600'000'000);
  }
  if (geteuid() == 0) {
    struct stat owned {};
    ASSERT_EQ(lstat((mirror_ / "bfile").c_str(), &owned), 0);
    EXPECT_EQ(owned.st_uid, kNobody);
    EXPECT_EQ(owned.st_gid, kNobody);
    struct stat target {};
    ASSERT_EQ(stat((elsewhere_ / "file").c_str(), &target), 0);
    EXPECT_EQ(target.st_uid, 0u);  // the owner went to the link, not through it
  }
  EXPECT_EQ(Names(mirror_), (std::set<std::string>{"adir", "bfile", "cnowhere", "droot", "eself",
                                                   "fping", "gpong", "hsub", "icafe"}));
  EXPECT_EQ(Names(elsewhere_ / "dir"), std::set<std::string>{"inside"});

  // A second run finds nothing to do.
  EXPECT_EQ(LogLines(Run(JobMirrorFull, Request(CompareSizeTimeBinary))),
            (std::vector<std::string>{"6|Mirror (full) finished", "0|"}));
}

// Links are equal when their target texts are, under every compare type: not
// by their times, and never by what they lead to (here two files of equal
// size and content, and one directory named by two texts).
TEST_F(LinkTest, LinksAreComparedByTargetTextUnderEveryCompareType) {
  qor_test::WriteFile(elsewhere_ / "target-1", "same bytes");
  qor_test::WriteFile(elsewhere_ / "target-2", "same bytes");
  fs::create_directories(elsewhere_ / "dir-1");
  const std::string e = elsewhere_.native() + "/";
  Link(e + "target-1", master_ / "equal", 1'600'000'000);
  Link(e + "target-1", mirror_ / "equal", 1'700'000'000);  // another time
  Link(e + "target-1", master_ / "same-length");
  Link(e + "target-2", mirror_ / "same-length");
  Link(e + "dir-1", master_ / "longer");
  Link(e + "dir-1/../dir-1", mirror_ / "longer");  // leads to the same directory

  for (const std::int32_t type :
       {CompareSize, CompareSizeTime, CompareSizeBinary, CompareSizeTimeBinary}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(LogLines(Run(JobCompare, Request(type))),
              (std::vector<std::string>{"4|Link has different target - " + R("longer"),
                                        "4|Link has different target - " + R("same-length"),
                                        "6|Compare finished", "0|"}));
  }

  // A full mirror replaces the two that differ and keeps the equal one.
  const std::vector<Report> full = Run(JobMirrorFull, Request(CompareSizeTimeBinary));
  EXPECT_EQ(
      LogLines(full),
      (std::vector<std::string>{
          "4|Link has different target - " + R("longer"),
          "4|Link has different target - " + R("same-length"), "1|Link is created - " + R("longer"),
          "1|Link is created - " + R("same-length"), "6|Mirror (full) finished", "0|"}));
  EXPECT_EQ(TargetOf(mirror_ / "longer"), e + "dir-1");
  EXPECT_EQ(TargetOf(mirror_ / "same-length"), e + "target-1");
  EXPECT_EQ(qor_test::ReadFile(elsewhere_ / "target-2"), "same bytes");
  EXPECT_EQ(Names(elsewhere_ / "dir-1"), std::set<std::string>{});
}

// Subtract compares the kept master snapshot with a new mirror, so the master
// links are read when the job runs: one that changed since the scan is judged
// by its target now, and one that is gone, or is a file now, leaves the pair
// as it is; its error line says why.
TEST_F(LinkTest, SubtractReadsTheMasterLinksAsTheyAreNow) {
  Link("target-a", master_ / "changed");
  Link("target-b", master_ / "gone");
  Link("target-d", master_ / "replaced");
  Link("target-c", master_ / "same");
  qor_test::WorkerHarness worker;  // keeps the compared master snapshot
  worker.Run(JobCompare, Request(CompareSize));
  fs::remove(master_ / "changed");
  Link("target-x", master_ / "changed");
  fs::remove(master_ / "gone");
  fs::remove(master_ / "replaced");
  qor_test::WriteFile(master_ / "replaced", "a file now");

  const fs::path second = temp_ / "second";
  for (const char* name : {"changed", "gone"}) Link("target-a", second / name);
  Link("target-d", second / "replaced");
  Link("target-c", second / "same");
  const std::string s = Utf8(qor_test::RootOf(second));
  EXPECT_EQ(LogLinesWithReasons(worker.Run(JobSubtract, Request(CompareSize, second))),
            (std::vector<std::string>{"4|Link has different target - " + s + "changed",
                                      "5|Error reading link - " + Utf8(qor_test::RootOf(master_)) +
                                          "gone (No such file or directory)",
                                      "5|Error reading link - " + Utf8(qor_test::RootOf(master_)) +
                                          "replaced (Not a symbolic link)",
                                      "6|Substract finished", "0|"}));
}

// A master link to a directory that is gone, or closed to the user who runs
// the job, is the same link as before: the mirror keeps its link, and what
// lies below the target is neither scanned nor copied nor deleted.
TEST_F(LinkTest, AnUnreachableLinkTargetChangesNothing) {
  qor_test::WriteFile(elsewhere_ / "disk/data/file", "data");
  Link("../elsewhere/disk/data", master_ / "data");
  qor_test::WriteFile(master_ / "plain", "plain");
  const std::vector<std::string> nothingToDo = {"6|Mirror (full) finished", "0|"};
  const std::vector<std::string> first = LogLines(Run(JobMirrorFull, Request(CompareSizeTime)));
  EXPECT_EQ(first, (std::vector<std::string>{"1|Link is created - " + R("data"),
                                             "1|File is copied - " + R("plain"),
                                             "6|Mirror (full) finished", "0|"}));
  ASSERT_EQ(TargetOf(mirror_ / "data"), "../elsewhere/disk/data");

  // Closed to nobody: the directory that holds the target cannot be entered.
  if (geteuid() == 0) {
    GiveToNobody(temp_.Path());
    ASSERT_EQ(lchown(elsewhere_.c_str(), 0, 0), 0);
    fs::permissions(elsewhere_, fs::perms::owner_all);
    EXPECT_EQ(LogLines(RunAsNobody(JobMirrorFull, Request(CompareSizeTime))), nothingToDo);
    EXPECT_EQ(TargetOf(mirror_ / "data"), "../elsewhere/disk/data");
    fs::permissions(elsewhere_, fs::perms(0755));
  }
  // Unmounted: the target is not there at all.
  fs::rename(elsewhere_ / "disk", temp_ / "unplugged");
  EXPECT_EQ(LogLines(Run(JobMirrorFull, Request(CompareSizeTime))), nothingToDo);
  EXPECT_EQ(TargetOf(mirror_ / "data"), "../elsewhere/disk/data");
  EXPECT_EQ(Names(mirror_), (std::set<std::string>{"data", "plain"}));
  EXPECT_EQ(qor_test::ReadFile(temp_ / "unplugged/data/file"), "data");
}

// An append mirror replaces a different link by renaming a new one over it,
// so the name never goes missing; a file or directory where the master has a
// link is an error and stays as it is.
TEST_F(LinkTest, AppendReplacesADifferentLinkInOneStepAndNothingElse) {
  Link("dir-target", master_ / "D");
  Link("file-target", master_ / "F");
  Link("new-target", master_ / "L");
  qor_test::WriteFile(mirror_ / "D/kept", "kept");
  qor_test::WriteFile(mirror_ / "F", "file data");
  Link("old-target", mirror_ / "L");

  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, mirror_.c_str(), IN_DELETE | IN_MOVED_TO | IN_CREATE), 0);
  const std::vector<Report> reports = Run(JobMirrorAppend, Request(CompareSizeTime));
  EXPECT_EQ(LogLinesWithReasons(reports),
            (std::vector<std::string>{"4|Link has different target - " + R("L"),
                                      "5|Error creating link - " + R("D") + " (Is a directory)",
                                      "5|Error creating link - " + R("F") + " (Is a regular file)",
                                      "1|Link is created - " + R("L"), "6|Mirror (append) finished",
                                      "0|"}));
  EXPECT_EQ(TargetOf(mirror_ / "L"), "new-target");
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "F"), "file data");
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "D/kept"), "kept");
  EXPECT_EQ(Names(mirror_), (std::set<std::string>{"D", "F", "L"}));  // no temporary left

  // L was replaced by a rename and never deleted; nothing else was touched.
  std::vector<std::string> events;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      const std::string name = event->len > 0 ? event->name : "";
      const bool temporary = name.starts_with(".qormirror-");
      const std::string shown = temporary ? "temp" : name;
      if ((event->mask & IN_CREATE) != 0) events.push_back("create " + shown);
      if ((event->mask & IN_MOVED_TO) != 0) events.push_back("move to " + shown);
      if ((event->mask & IN_DELETE) != 0) events.push_back("delete " + shown);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  // First the job's probe of the mirror's file system, a temporary file of its own.
  EXPECT_EQ(events, (std::vector<std::string>{"create temp", "move to temp", "delete temp",
                                              "create temp", "move to L"}));
}

// A link that cannot be made (the directory that would hold it is not
// writable; FAT and exFAT refuse every link in the same place) is one error
// line, and the pass goes on with the next entry.
TEST_F(LinkTest, ALinkThatCannotBeMadeIsAnErrorLineAndThePassGoesOn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the job as another user";
  Link("x", master_ / "alink");
  Link("y", master_ / "bdir/blink");
  qor_test::WriteFile(master_ / "cfile", "c");
  fs::create_directories(mirror_ / "bdir");
  GiveToNobody(temp_.Path());
  ASSERT_EQ(lchown((mirror_ / "bdir").c_str(), 0, 0), 0);  // 0755, owned by root

  const std::vector<Report> reports = RunAsNobody(JobMirrorFull, Request(CompareSizeTime));
  EXPECT_EQ(LogLinesWithReasons(reports),
            (std::vector<std::string>{
                "1|Link is created - " + R("alink"),
                "5|Error creating link - " + R("bdir/blink") + " (Permission denied)",
                "1|File is copied - " + R("cfile"), "6|Mirror (full) finished", "0|"}));
  EXPECT_EQ(TargetOf(mirror_ / "alink"), "x");
  EXPECT_EQ(Names(mirror_ / "bdir"), std::set<std::string>{});
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "cfile"), "c");
}

// The kept result names sub/link; the second mirror's sub is a link to a
// directory outside it. No link may be made through it.
TEST_F(LinkTest, NoLinkIsMadeThroughALinkInTheMirror) {
  Link("target", master_ / "sub/link");
  fs::create_directories(mirror_ / "sub");
  qor_test::WorkerHarness worker;  // keeps the result of the comparison
  worker.Run(JobCompare, Request(CompareSizeTime));

  const fs::path second = temp_ / "second";
  const fs::path outside = temp_ / "outside";
  fs::create_directories(second);
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, second / "sub");
  const std::vector<Report> reports =
      worker.Run(JobAfterCompareAppend, Request(CompareSizeTime, second));
  EXPECT_EQ(LogLinesWithReasons(reports),
            (std::vector<std::string>{"5|Error creating link - " + Utf8(qor_test::RootOf(second)) +
                                          "sub/link (Is a symbolic link)",
                                      "6|Mirror After Compare (append) finished", "0|"}));
  EXPECT_EQ(Names(outside), std::set<std::string>{});
}

}  // namespace
