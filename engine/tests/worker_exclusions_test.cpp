// Exclusions and the deletion limit in the jobs on the real worker thread:
// what a full mirror leaves alone on both sides, the kept compare result and
// its patterns, the refusals before anything is touched, and whether a
// compare finds the trees different.
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/tests/master_mirror_test.h"
#include "engine/tests/worker_harness.h"

namespace {

namespace fs = std::filesystem;
using qor_test::LinesWith;
using qor_test::LogLines;
using qor_test::Refused;
using qor_test::Report;
using qor_test::Utf8;

constexpr std::int64_t kTime = 1'600'000'000;

// Trees and requests, without a worker of its own (a test that forks needs none
// running).
class ExclusionTreeTest : public qor_test::MasterMirrorTest {
 protected:
  void Write(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    qor_test::WriteFile(path, content);
    qor_test::SetModified(path, kTime);
  }

  QORJobRequest Excluding(std::vector<std::u16string> patterns) const {
    QORJobRequest request = Request();
    request.Exclusions = std::move(patterns);
    return request;
  }
};

class ExclusionJobTest : public ExclusionTreeTest {
 protected:
  qor_test::WorkerHarness worker_;
};

const std::vector<std::u16string> kPatterns = {
    u"*.tmp", u"!keep.tmp", u"cache/", u"/build", u"**/node_modules", u"logs/**",
};

// Both sides hold entries the patterns leave out; the table says what the
// mirror holds after a full mirror, and with what content.
TEST_F(ExclusionJobTest, AFullMirrorLeavesExcludedEntriesAloneOnBothSides) {
  Write(master_ / "plain.txt", "master");
  Write(master_ / "a.tmp", "master tmp");            // *.tmp: not copied
  Write(master_ / "keep.tmp", "kept");               // taken back by !keep.tmp
  Write(master_ / "cache" / "x", "master cache");    // cache/: the directory left out
  Write(master_ / "sub" / "cache", "a file");        // cache/ is for directories only
  Write(master_ / "build" / "out.o", "object");      // /build: at the root
  Write(master_ / "src" / "build" / "f", "source");  // not at the root: copied
  Write(master_ / "deep" / "er" / "node_modules" / "pkg", "pkg");
  Write(master_ / "logs" / "today", "log");  // logs/**: inside, but logs itself is kept
  Write(mirror_ / "old.tmp", "mirror tmp");  // not in the master, excluded: survives
  Write(mirror_ / "a.tmp", "mirror's own");  // excluded on both sides: untouched
  Write(mirror_ / "cache" / "stale", "stale");
  Write(mirror_ / "gone.txt", "gone");  // not excluded: deleted
  Write(mirror_ / "deep" / "er" / "node_modules" / "other", "other");
  Write(mirror_ / "olddir" / "x.tmp", "x");    // its directory is not in the master ...
  Write(mirror_ / "olddir" / "y.txt", "y");    // ... so this goes, the directory stays
  Write(mirror_ / "logs" / "yesterday", "y");  // excluded by logs/**

  const std::vector<Report> reports = worker_.Run(JobMirrorFull, Excluding(kPatterns));

  const struct {
    const char* Path;
    const char* Content;  // nullptr: a directory; "" with Present false: absent
    bool Present;
  } kExpected[] = {
      {"plain.txt", "master", true},
      {"a.tmp", "mirror's own", true},
      {"keep.tmp", "kept", true},
      {"old.tmp", "mirror tmp", true},
      {"cache/stale", "stale", true},
      {"cache/x", "", false},
      {"sub/cache", "a file", true},
      {"build", "", false},
      {"src/build/f", "source", true},
      {"gone.txt", "", false},
      {"deep/er/node_modules/other", "other", true},
      {"deep/er/node_modules/pkg", "", false},
      {"olddir/x.tmp", "x", true},
      {"olddir/y.txt", "", false},
      {"logs", nullptr, true},
      {"logs/today", "", false},
      {"logs/yesterday", "y", true},
  };
  for (const auto& e : kExpected) {
    SCOPED_TRACE(e.Path);
    const fs::path path = mirror_ / e.Path;
    EXPECT_EQ(fs::exists(path), e.Present);
    if (e.Present && e.Content != nullptr) {
      EXPECT_EQ(qor_test::ReadFile(path), e.Content);
    }
  }
  // Left out: master a.tmp, cache, build, node_modules, logs/today; mirror
  // old.tmp, a.tmp, cache, node_modules, olddir/x.tmp, logs/yesterday.
  EXPECT_EQ(LinesWith(reports, "Entries excluded - "),
            std::vector<std::string>{"6|Entries excluded - 11"});
  // A directory kept for its excluded entries is no error.
  EXPECT_TRUE(LinesWith(reports, "Error").empty()) << ::testing::PrintToString(LogLines(reports));
}

// The patterns match relative names the same way with the case rule off, and
// a request without patterns excludes nothing and says nothing of it.
TEST_F(ExclusionJobTest, TheCaseRuleAppliesAndNoPatternsMeansNothingExcluded) {
  Write(master_ / "Notes.TMP", "n");
  QORJobRequest ignoringCase = Excluding({u"*.tmp"});
  ignoringCase.CaseSensitive = false;
  worker_.Run(JobMirrorFull, ignoringCase);
  EXPECT_FALSE(fs::exists(mirror_ / "Notes.TMP"));

  worker_.Run(JobMirrorFull, Excluding({u"*.tmp"}));  // case-sensitive: *.tmp is not *.TMP
  EXPECT_TRUE(fs::exists(mirror_ / "Notes.TMP"));

  Write(mirror_ / "x.tmp", "x");
  const std::vector<Report> plain = worker_.Run(JobMirrorFull, Request());
  EXPECT_FALSE(fs::exists(mirror_ / "x.tmp"));
  EXPECT_TRUE(LinesWith(plain, "Entries excluded").empty());
}

// An excluded directory is never listed, on either side: one that nobody may
// read gives no error once it is excluded (run as nobody, whom the bits bind).
TEST_F(ExclusionTreeTest, AnExcludedDirectoryIsNeverListed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the job as another user";
  Write(master_ / "closed" / "inside", "m");
  Write(mirror_ / "closed" / "inside", "r");
  Write(master_ / "a", "a");
  for (const auto& entry : fs::recursive_directory_iterator(temp_.Path())) {
    ASSERT_EQ(lchown(entry.path().c_str(), qor_test::kNobody, qor_test::kNobody), 0);
  }
  ASSERT_EQ(lchown(temp_.Path().c_str(), qor_test::kNobody, qor_test::kNobody), 0);
  fs::permissions(master_ / "closed", fs::perms::none);
  fs::permissions(mirror_ / "closed", fs::perms::none);

  for (const bool excluded : {false, true}) {
    SCOPED_TRACE(excluded ? "excluded" : "not excluded");
    int status = -1;
    const std::vector<Report> reports = qor_test::RunInChild(
        [&] {
          if (setgroups(0, nullptr) != 0 || setgid(qor_test::kNobody) != 0 ||
              setuid(qor_test::kNobody) != 0) {
            _exit(4);
          }
          qor_test::WorkerHarness worker;
          return worker.Run(JobMirrorFull,
                            Excluding(excluded ? std::vector<std::u16string>{u"/closed"}
                                               : std::vector<std::u16string>{}));
        },
        &status);
    ASSERT_EQ(status, 0);
    // Without the pattern both unreadable directories are reported, which
    // shows the fixture binds.
    EXPECT_EQ(LinesWith(reports, "Error reading directory").size(), excluded ? 0u : 2u)
        << ::testing::PrintToString(LogLines(reports));
    EXPECT_EQ(qor_test::ReadFile(mirror_ / "a"), "a");
  }
}

// A pattern that cannot be parsed refuses the job before either tree is
// touched: a missing mirror root is not even made.
TEST_F(ExclusionJobTest, AnUnparsablePatternRefusesTheJobBeforeAnythingIsTouched) {
  Write(master_ / "a", "a");
  fs::remove(mirror_);
  for (const JobType type : {JobMirrorFull, JobMirrorAppend, JobCompare}) {
    SCOPED_TRACE(type);
    const std::vector<Report> reports = worker_.Run(type, Excluding({u"*.o", u"[abc"}));
    EXPECT_TRUE(Refused(reports));
    const std::vector<std::string> refusal = LinesWith(reports, "Exclusion pattern");
    ASSERT_EQ(refusal.size(), 1u);
    EXPECT_TRUE(refusal[0].starts_with("5|Exclusion pattern refused, ")) << refusal[0];
    EXPECT_TRUE(refusal[0].ends_with(" - [abc")) << refusal[0];
    EXPECT_FALSE(fs::exists(mirror_));
  }
}

// A compare keeps its patterns: the mirror after compare uses them whatever
// its own request carries, and a compare says whether the trees differ.
TEST_F(ExclusionJobTest, AKeptCompareResultKeepsItsPatterns) {
  Write(master_ / "same", "s");
  Write(mirror_ / "same", "s");
  Write(mirror_ / "build" / "cached", "c");
  const auto differ = [](const std::vector<Report>& reports) {
    int flag = -1;
    for (const Report& r : reports) {
      if (r.Type == ReportTreesDiffer) flag = r.Flag;
    }
    return flag;
  };
  EXPECT_EQ(differ(worker_.Run(JobCompare, Excluding({u"build/"}))), 0);
  EXPECT_EQ(differ(worker_.Run(JobCompare, Request())), 1);

  Write(master_ / "new", "n");
  EXPECT_EQ(differ(worker_.Run(JobCompare, Excluding({u"build/"}))), 1);
  worker_.Run(JobAfterCompareFull, Request());  // carries no patterns
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "build" / "cached"), "c");
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "new"), "n");
  EXPECT_EQ(differ(worker_.Run(JobCompare, Excluding({u"build/"}))), 0);
}

// The limit counts what the removal pass would delete: entries on the mirror
// alone, neither a file the copy replaces nor a directory kept for an
// excluded entry. Over it, the job is refused before anything changes.
TEST_F(ExclusionJobTest, ADeletionLimitRefusesAFullMirrorThatWouldDeleteMore) {
  const struct {
    QORDeletionLimit Limit;
    bool Refused;
  } kCases[] = {
      {{.Value = 4, .Percent = false}, false}, {{.Value = 3, .Percent = false}, true},
      {{.Value = 0, .Percent = false}, true},  {{.Value = 58, .Percent = true}, false},
      {{.Value = 57, .Percent = true}, true},  {{}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.Limit.Value << (c.Limit.Percent ? "%" : ""));
    fs::remove_all(mirror_);
    fs::remove_all(master_);
    Write(master_ / "same", "s");
    Write(master_ / "changed", "new");
    Write(master_ / "added", "a");
    Write(mirror_ / "same", "s");
    Write(mirror_ / "changed", "old!");  // replaced, not deleted
    Write(mirror_ / "d1", "1");
    Write(mirror_ / "dir" / "d2", "2");  // the directory and its file: two entries
    Write(mirror_ / "d3", "3");
    Write(mirror_ / "kept" / "x.tmp", "x");  // a directory kept for its excluded file
    // 7 mirror entries: same, changed, d1, dir, dir/d2, d3, kept (x.tmp is
    // left out), of which 4 would be deleted (57.1%; kept stays).
    QORJobRequest request = Excluding({u"*.tmp"});
    request.MaxDelete = c.Limit;
    const std::vector<Report> reports = worker_.Run(JobMirrorFull, request);
    EXPECT_EQ(Refused(reports), c.Refused);
    EXPECT_EQ(fs::exists(mirror_ / "d1"), c.Refused);
    EXPECT_EQ(fs::exists(mirror_ / "added"), !c.Refused);
    EXPECT_EQ(qor_test::ReadFile(mirror_ / "changed"), c.Refused ? "old!" : "new");
    EXPECT_TRUE(fs::exists(mirror_ / "kept" / "x.tmp"));
    if (c.Refused) {
      const std::string limit = std::to_string(c.Limit.Value) + (c.Limit.Percent ? "%" : "");
      EXPECT_EQ(LinesWith(reports, "Too many"),
                std::vector<std::string>{"5|Too many entries to delete - 4 of 7 in the mirror, "
                                         "the limit is " +
                                         limit});
    }
  }
}

}  // namespace
