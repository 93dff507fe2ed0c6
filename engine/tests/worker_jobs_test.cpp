// Every job end to end on the real worker thread: report order, progress
// slices, log lines and what ends up on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/tests/master_mirror_test.h"
#include "engine/tests/worker_harness.h"
#include "platform/system_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using qor_test::LogLines;
using qor_test::LogLinesWithReasons;
using qor_test::Progress;
using qor_test::Report;
using qor_test::Utf8;

// Default modification time in Unix seconds for every file written through Write. kNewTime is
// 86400 seconds (one day) later, so a pair given the two times differs only in time.
constexpr std::int64_t kOldTime = 1'600'000'000;
constexpr std::int64_t kNewTime = 1'600'086'400;

// Adds one worker per test. The worker is resumed when the fixture is built and shut down when it
// is destroyed, so anything a worker holds between jobs, such as a kept comparison, lasts for one
// test only.
class JobTest : public qor_test::MasterMirrorTest {
 protected:
  // The time is set after the write, because writing stamps the file with the current time. With
  // every file on one fixed time, a size and time comparison sees only the differences a test
  // makes on purpose.
  void Write(const fs::path& path, std::string_view content, std::int64_t time = kOldTime) {
    qor_test::WriteFile(path, content);
    qor_test::SetModified(path, time);
  }

  qor_test::WorkerHarness worker_;
};

// The last n reports, or all of them when there are fewer. The min keeps the start iterator from
// going before begin: with 3 reports and n = 5, the whole vector comes back.
std::vector<Report> Tail(const std::vector<Report>& reports, std::size_t n) {
  return {reports.end() - static_cast<std::ptrdiff_t>(std::min(n, reports.size())), reports.end()};
}

void ExpectFlag(const Report& report, ReportType type, int value) {
  EXPECT_EQ(report.Type, type);
  EXPECT_EQ(report.Flag, value);
}

// Checks the five reports every finished job closes with: both bars back to 0, the grey end line,
// an empty white line, then Running 0. The size check comes first so that indexing tail[4] is
// valid; an ASSERT here returns from this helper only, and the test goes on.
void ExpectNormalEnd(const std::vector<Report>& reports, std::u16string_view endText) {
  ASSERT_GE(reports.size(), 5u);
  const std::vector<Report> tail = Tail(reports, 5);
  EXPECT_EQ(tail[0].Type, ReportOverallProgress);
  EXPECT_EQ(tail[0].Fraction, 0);
  EXPECT_EQ(tail[1].Type, ReportItemProgress);
  EXPECT_EQ(tail[1].Fraction, 0);
  EXPECT_TRUE(tail[2].IsLog(endText)) << Utf8(tail[2].Text);
  EXPECT_EQ(tail[2].Colour, LogGrey);
  EXPECT_TRUE(tail[3].IsLog(u""));
  EXPECT_EQ(tail[3].Colour, LogWhite);
  ExpectFlag(tail[4], ReportRunning, 0);
}

// The fractions one pass reports over count items: start once as the pass begins, then start plus
// i/count of the span for each i from 0 to count - 1, then end. For example, Slice(0, 0.45, 2) is
// {0, 0, 0.225, 0.45}. The repeated start is left for Shown to drop.
std::vector<double> Slice(double start, double end, int count) {
  std::vector<double> values{start};
  for (int i = 0; i < count; ++i) values.push_back(start + (end - start) * i / count);
  values.push_back(end);
  return values;
}

// Concatenates the slices of consecutive passes, in the order the job runs them.
std::vector<double> Join(std::initializer_list<std::vector<double>> parts) {
  std::vector<double> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What a bar of the window shows: its position in its 16384 steps.
long long BarPosition(double fraction) {
  // Rounds half up to the nearest of the 16384 steps, in long double. For example, 0.45 gives
  // 7372.8 + 0.5, which floors to 7373.
  return static_cast<long long>(std::floor(16384.0L * fraction + 0.5L));
}

// The progress reports of one bar in a job: the fractions its passes go
// through, less each one that would leave the bar where the one before put
// it, then the job's closing 0, which is always sent.
std::vector<double> Shown(const std::vector<double>& passes) {
  // Each fraction is compared with the last one kept, not with the one before it in passes.
  // Joining the three slices of a full mirror, {0,0,0.225,0.45, 0.45,0.45,0.5,0.55,
  // 0.55,0.55,0.775,1}, gives {0,0.225,0.45,0.5,0.55,0.775,1,0}.
  std::vector<double> shown;
  for (const double fraction : passes) {
    if (shown.empty() || BarPosition(fraction) != BarPosition(shown.back())) {
      shown.push_back(fraction);
    }
  }
  shown.push_back(0);
  return shown;
}

// master: a (new), b; mirror: b (same size and time, other bytes), c (unneeded).
class MirrorJobTest : public JobTest {
 protected:
  // The base fixture is set up first, so its setup comes before the files written here. b has the
  // same size and time on both sides, so only a comparison that reads contents tells the two
  // apart.
  void SetUp() override {
    JobTest::SetUp();
    Write(master_ / "a", "alpha");
    Write(master_ / "b", "bravo");
    Write(mirror_ / "b", "BRAVO");
    Write(mirror_ / "c", "charlie");
  }
};

// A full mirror with a binary comparison. The log holds the comparison's verdicts first, then the
// deletion pass, then the copy pass.
TEST_F(MirrorJobTest, FullMirrorWithContentsReportsInOrder) {
  const std::vector<Report> reports = worker_.Run(JobMirrorFull, Request(CompareSizeTimeBinary));
  ASSERT_GE(reports.size(), 2u);
  ExpectFlag(reports[0], ReportRunning, 1);
  ExpectFlag(reports[1], ReportCompareHeld, 0);
  ExpectNormalEnd(reports, u"Mirror (full) finished");

  EXPECT_EQ(
      LogLines(reports),
      (std::vector<std::string>{"7|Binary difference - " + R("b"), "2|File is deleted - " + R("c"),
                                "1|File is copied - " + R("a"), "1|File is copied - " + R("b"),
                                "6|Mirror (full) finished", "0|"}));
  // The compare pass takes 0 to 0.45 of the bar, deletion 0.45 to 0.55 and copying 0.55 to 1. The
  // eight values this gives are traced at Shown.
  const std::vector<double> expected =
      Shown(Join({Slice(0, 0.45, 2), Slice(0.45, 0.55, 2), Slice(0.55, 1, 2)}));
  const std::vector<double> overall = Progress(reports, ReportOverallProgress);
  // The sizes are asserted first so the loop never indexes past either vector. EXPECT_DOUBLE_EQ
  // allows for fractions reached by different arithmetic; the streamed i names the index that
  // failed.
  ASSERT_EQ(overall.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(overall[i], expected[i]) << i;
  // One block for the compared pair, one for each copy, each between zeros; a
  // 0 where the bar is at 0 already is not sent again.
  EXPECT_EQ(Progress(reports, ReportItemProgress), (std::vector<double>{0, 1, 0, 1, 0, 1, 0, 0}));

  EXPECT_EQ(qor_test::ReadFile(mirror_ / "a"), "alpha");
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "b"), "bravo");
  EXPECT_FALSE(fs::exists(mirror_ / "c"));
  // A copy takes the master's modification time, so a second size and time comparison pairs the
  // two files.
  EXPECT_EQ(fs::last_write_time(mirror_ / "a"), fs::last_write_time(master_ / "a"));

  // The copy pass says what it will write, and each copied line what it wrote.
  const auto plan = std::find_if(reports.begin(), reports.end(),
                                 [](const Report& r) { return r.Type == ReportCopyPlan; });
  // Checked before plan is dereferenced. The 2 items and 10 bytes are a and b at five bytes each
  // ("alpha", "bravo").
  ASSERT_NE(plan, reports.end());
  EXPECT_EQ(plan->Items, 2u);
  EXPECT_EQ(plan->Bytes, 10u);
  for (const Report& report : reports) {
    // Green lines are the copied files, and each carries the bytes it wrote: 5 here.
    if (report.Type == ReportLogLine && report.Colour == LogGreen) {
      EXPECT_EQ(report.Bytes, 5u);
    }
  }
}

// The label shows the first entry of each directory as its listing starts,
// and nothing once the scans are over. The mirror is scanned beside the master
// and says nothing but its errors.
TEST_F(MirrorJobTest, ScansReportTheFirstEntryOfEachDirectoryAndAnEmptyItemAtTheirEnd) {
  Write(master_ / "d/x", "x");
  Write(master_ / "d/y", "y");
  Write(master_ / "e/z", "z");
  Write(mirror_ / "f/w", "w");
  // The master holds the subdirectories d and e. The mirror's f is scanned too, but adds no item.
  const std::vector<Report> reports = worker_.Run(JobCompare, Request(CompareSize));
  std::vector<std::u16string> items;
  // Starts after the Running and CompareHeld reports and stops at the first report of another
  // type, so only the scans' leading run of current items is collected.
  for (std::size_t i = 2; i < reports.size() && reports[i].Type == ReportCurrentItem; ++i) {
    items.push_back(reports[i].Text);
    // Separators are made '/' so the same expected names hold on Windows.
    std::replace(items.back().begin(), items.back().end(), kQORPathSeparator, u'/');
  }
  // One item for the master root, one for each of d and e, then the empty item that ends the
  // scans.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[3], u"");
  const std::set<std::u16string> roots = {u"a", u"b", u"d", u"e"};
  // Which of the root's entries is listed first is not fixed, so any of the four is accepted.
  EXPECT_TRUE(roots.contains(items[0])) << Utf8(items[0]);
  // The two subdirectories in the order they were found.
  std::sort(items.begin() + 1, items.begin() + 3);
  // Inside d, either x or y may be listed first.
  EXPECT_TRUE(items[1] == u"d/x" || items[1] == u"d/y") << Utf8(items[1]);
  EXPECT_EQ(items[2], u"e/z");
}

TEST_F(MirrorJobTest, AppendMirrorCopiesAndDeletesNothing) {
  // An append mirror has no deletion pass, so the bar is split into two halves: comparing, then
  // copying. c is left in place.
  const std::vector<Report> reports = worker_.Run(JobMirrorAppend, Request(CompareSizeBinary));
  ExpectFlag(reports[0], ReportRunning, 1);
  ExpectFlag(reports[1], ReportCompareHeld, 0);
  ExpectNormalEnd(reports, u"Mirror (append) finished");
  EXPECT_EQ(LogLines(reports),
            (std::vector<std::string>{
                "7|Binary difference - " + R("b"), "1|File is copied - " + R("a"),
                "1|File is copied - " + R("b"), "6|Mirror (append) finished", "0|"}));
  const std::vector<double> expected = Shown(Join({Slice(0, 0.5, 2), Slice(0.5, 1, 2)}));
  const std::vector<double> overall = Progress(reports, ReportOverallProgress);
  ASSERT_EQ(overall.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(overall[i], expected[i]) << i;
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "b"), "bravo");
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "c"), "charlie");
}

TEST_F(MirrorJobTest, WithoutContentsTheComparisonHasNoShareOfTheBar) {
  // With Size alone the compare pass gets zero width: Slice(0, 0, 2) is all zeros, so Shown keeps
  // only the first 0. Deletion runs 0 to 0.1 and copying runs 0.1 to 1, giving {0, 0.05, 0.1,
  // 0.55, 1, 0}.
  const std::vector<Report> full = worker_.Run(JobMirrorFull, Request(CompareSize));
  // Sizes agree and "Size" reads no contents: b is left as it is.
  EXPECT_EQ(LogLines(full), (std::vector<std::string>{"2|File is deleted - " + R("c"),
                                                      "1|File is copied - " + R("a"),
                                                      "6|Mirror (full) finished", "0|"}));
  EXPECT_EQ(Progress(full, ReportOverallProgress),
            Shown(Join({Slice(0, 0, 2), Slice(0, 0.1, 2), Slice(0.1, 1, 2)})));
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "b"), "BRAVO");

  // Nothing left to do: no removal or copy pass, the bar drops from 0 to 0.
  const std::vector<Report> again = worker_.Run(JobMirrorAppend, Request(CompareSize));
  EXPECT_EQ(LogLines(again), (std::vector<std::string>{"6|Mirror (append) finished", "0|"}));
  EXPECT_EQ(Progress(again, ReportOverallProgress), (std::vector<double>{0, 0}));
}

TEST_F(MirrorJobTest, CompareKeepsTheResultAndSaysSoBeforeTheEnd) {
  // A compare job reports CompareHeld 1 between the empty line and Running 0, so its closing run
  // is six reports rather than five.
  const std::vector<Report> reports = worker_.Run(JobCompare, Request(CompareSizeTimeBinary));
  ExpectFlag(reports[0], ReportRunning, 1);
  ExpectFlag(reports[1], ReportCompareHeld, 0);
  const std::vector<Report> tail = Tail(reports, 6);
  EXPECT_EQ(tail[0].Type, ReportOverallProgress);
  EXPECT_EQ(tail[1].Type, ReportItemProgress);
  EXPECT_TRUE(tail[2].IsLog(u"Compare finished"));
  EXPECT_TRUE(tail[3].IsLog(u""));
  ExpectFlag(tail[4], ReportCompareHeld, 1);
  ExpectFlag(tail[5], ReportRunning, 0);
  // The mirror's unneeded c comes before the verdicts on the master's names, which follow in name
  // order: a, then b.
  EXPECT_EQ(
      LogLines(reports),
      (std::vector<std::string>{"4|Not need - " + R("c"), "4|The file does not exist - " + R("a"),
                                "7|Binary difference - " + R("b"), "6|Compare finished", "0|"}));
  EXPECT_EQ(Progress(reports, ReportOverallProgress), Shown(Slice(0, 1, 2)));
  // The whole bar is a single compare pass, 0 to 1.
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "c"), "charlie");  // a compare changes nothing
}

TEST_F(MirrorJobTest, KeptResultAppliesToOtherMirrorDirectories) {
  // The comparison is kept by the worker. The copies below start as the same tree as the compared
  // mirror.
  worker_.Run(JobCompare, Request(CompareSizeBinary));
  const fs::path second = temp_ / "second";
  const fs::path third = temp_ / "third";
  fs::copy(mirror_, second, fs::copy_options::recursive);
  fs::copy(mirror_, third, fs::copy_options::recursive);
  // Added after the comparison, so the kept result has no entry for it and the full job leaves it
  // alone.
  Write(second / "not-compared", "stays: the comparison never saw it");

  QORJobRequest request = Request(CompareSizeBinary);
  request.MirrorDir = qor_test::RootOf(second);
  request.MasterDir = u"/ignored/";  // after-compare jobs read the mirror directory only
  const std::vector<Report> full = worker_.Run(JobAfterCompareFull, request);
  ExpectFlag(full[0], ReportRunning, 1);
  // An after-compare job does not send CompareHeld 0 at its start. The kept result survives it,
  // which the append job on third depends on.
  EXPECT_NE(full[1].Type, ReportCompareHeld);
  ExpectNormalEnd(full, u"Mirror After Compare (full) finished");
  // The log lines name files under the mirror the job was given, so the expected paths are built
  // from second's root.
  const std::string s = Utf8(qor_test::RootOf(second));
  EXPECT_EQ(LogLines(full),
            (std::vector<std::string>{
                "2|File is deleted - " + s + "c", "1|File is copied - " + s + "a",
                "1|File is copied - " + s + "b", "6|Mirror After Compare (full) finished", "0|"}));
  // There is no compare pass: deletion takes 0 to 0.1 and copying the rest.
  EXPECT_EQ(Progress(full, ReportOverallProgress),
            Shown(Join({Slice(0, 0.1, 2), Slice(0.1, 1, 2)})));
  EXPECT_EQ(qor_test::ReadFile(second / "b"), "bravo");
  EXPECT_FALSE(fs::exists(second / "c"));
  EXPECT_TRUE(fs::exists(second / "not-compared"));

  request.MirrorDir = qor_test::RootOf(third);
  const std::vector<Report> append = worker_.Run(JobAfterCompareAppend, request);
  ExpectNormalEnd(append, u"Mirror After Compare (append) finished");
  // An append applies only the copy pass, so the one slice spans the whole bar.
  EXPECT_EQ(Progress(append, ReportOverallProgress), Shown(Slice(0, 1, 2)));
  EXPECT_EQ(qor_test::ReadFile(third / "a"), "alpha");
  EXPECT_EQ(qor_test::ReadFile(third / "b"), "bravo");
  EXPECT_EQ(qor_test::ReadFile(third / "c"), "charlie");
}

TEST_F(MirrorJobTest, SubtractComparesTheKeptMasterWithAnotherMirror) {
  // The master and mirror are compared first, so there is a kept master for the subtract to read.
  worker_.Run(JobCompare, Request(CompareSizeBinary));
  const fs::path other = temp_ / "other";
  Write(other / "a", "alpha");
  Write(other / "d", "delta");

  QORJobRequest request = Request(CompareSize);  // only the mirror directory is read
  request.MirrorDir = qor_test::RootOf(other);
  const std::vector<Report> reports = worker_.Run(JobSubtract, request);
  ExpectFlag(reports[0], ReportRunning, 1);
  EXPECT_NE(reports[1].Type, ReportCompareHeld);
  ExpectNormalEnd(reports, u"Substract finished");
  const std::string o = Utf8(qor_test::RootOf(other));
  // b keeps its mark from the first comparison (to be copied) and is absent here.
  EXPECT_EQ(LogLines(reports), (std::vector<std::string>{"4|Not need - " + o + "d",
                                                         "4|The file does not exist - " + o + "b",
                                                         "6|Substract finished", "0|"}));

  // The full after-compare job then applies the result as the subtract left it: d is deleted from
  // other and b is copied, while a, matched in both, stays as it is.
  const std::vector<Report> applied = worker_.Run(JobAfterCompareFull, request);
  EXPECT_EQ(
      LogLines(applied),
      (std::vector<std::string>{"2|File is deleted - " + o + "d", "1|File is copied - " + o + "b",
                                "6|Mirror After Compare (full) finished", "0|"}));
  EXPECT_EQ(qor_test::ReadFile(other / "b"), "bravo");
  EXPECT_FALSE(fs::exists(other / "d"));
}

TEST_F(JobTest, ResetAndUnknownRequestsSendOnlyWhatTheyMust) {
  // A reset sends nothing but CompareHeld 0: there is no Running flag and no log line.
  const std::vector<Report> reset = worker_.RunReset();
  ASSERT_EQ(reset.size(), 1u);
  ExpectFlag(reset[0], ReportCompareHeld, 0);

  // Type 7 is consumed silently; the reset behind it is the next thing heard.
  worker_.Requests().Post(7, nullptr, 0);
  const std::vector<Report> after = worker_.RunReset();
  ASSERT_EQ(after.size(), 1u);
  ExpectFlag(after[0], ReportCompareHeld, 0);
  // Nothing else is waiting, so the unknown request sent no report of its own.
  EXPECT_TRUE(worker_.TakeWaiting().empty());
}

TEST_F(JobTest, RequestsRunOneAfterAnotherInOrder) {
  Write(master_ / "f", "x");
  // All four requests are posted before anything is read, so the worker runs them from its queue.
  SendJobRequest(worker_.Requests(), JobCompare, Request(CompareSize));
  SendJobRequest(worker_.Requests(), JobMirrorFull, Request(CompareSize));
  SendResetRequest(worker_.Requests());
  SendJobRequest(worker_.Requests(), JobMirrorAppend, Request(CompareSize));
  // The reset is not counted as a job, but its CompareHeld 0 report sits in the collected stream
  // between the second and third jobs.
  const std::vector<Report> all = worker_.CollectJobs(3);
  std::vector<std::pair<int, int>> flags;  // the running and held flags in order
  for (const Report& report : all) {
    if (report.Type == ReportRunning || report.Type == ReportCompareHeld) {
      flags.emplace_back(report.Type, report.Flag);
    }
  }
  const std::pair<int, int> run1{ReportRunning, 1}, run0{ReportRunning, 0};
  const std::pair<int, int> held1{ReportCompareHeld, 1}, held0{ReportCompareHeld, 0};
  // The flags of each request in turn: compare (run1, held0, held1, run0), full (run1, held0,
  // run0), reset (held0), append (run1, held0, run0).
  EXPECT_EQ(flags, (std::vector<std::pair<int, int>>{run1, held0, held1, run0, run1, held0, run0,
                                                     held0, run1, held0, run0}));
  EXPECT_EQ(LogLines(all),
            (std::vector<std::string>{"4|Not exist - " + R("f"), "6|Compare finished", "0|",
                                      "1|File is copied - " + R("f"), "6|Mirror (full) finished",
                                      "0|", "6|Mirror (append) finished", "0|"}));
}

TEST_F(JobTest, ShutsDownWhenIdle) {
  worker_.RunReset();
  // The reset first makes sure the worker has finished any job and is idle. The loop then spins
  // until the worker clears Alive, so a worker that never stops leaves this test hanging.
  worker_.Worker().KeepRunning.store(0);
  while (worker_.Worker().Alive.load() != 0) std::this_thread::yield();
}

// One pair per finding: sizes, times and contents differ in turn.
class CompareTypeTest : public JobTest, public testing::WithParamInterface<std::int32_t> {
 protected:
  // Each named pair differs in exactly one way: contents (same size and time), size (one byte), or
  // time. The two one-sided names start with x, so they sort after the pairs.
  void SetUp() override {
    JobTest::SetUp();
    Write(master_ / "content", "12345");
    Write(mirror_ / "content", "12399");
    Write(master_ / "same", "same");
    Write(mirror_ / "same", "same");
    Write(master_ / "size", "123");
    Write(mirror_ / "size", "1234");
    Write(master_ / "time", "abc");
    Write(mirror_ / "time", "abc", kNewTime);
    Write(master_ / "xmaster-only", "m");
    Write(mirror_ / "xmirror-only", "r");
  }
};

TEST_P(CompareTypeTest, FindsWhatTheTypeLooksAt) {
  const std::int32_t type = GetParam();
  const bool times = type == CompareSizeTime || type == CompareSizeTimeBinary;
  // This relies on both binary types coming after the others in the enumeration; size is compared
  // by every type.
  const bool contents = type >= CompareSizeBinary;
  std::vector<std::string> expected = {"4|Not need - " + R("xmirror-only")};
  if (contents) expected.push_back("7|Binary difference - " + R("content"));
  expected.push_back("4|File has different size - " + R("size"));
  if (times) expected.push_back("7|File has different time - " + R("time"));
  // The absent master file is worded differently when contents are compared.
  expected.push_back((contents ? "4|The file does not exist - " : "4|Not exist - ") +
                     R("xmaster-only"));
  expected.insert(expected.end(), {"6|Compare finished", "0|"});

  std::vector<std::string> lines = LogLines(worker_.Run(JobCompare, Request(type)));
  // The absent master file comes in name order among the verdicts.
  EXPECT_EQ(lines, expected);
}

// The test runs once for each of the four comparison types.
INSTANTIATE_TEST_SUITE_P(Types, CompareTypeTest,
                         testing::Values(CompareSize, CompareSizeTime, CompareSizeBinary,
                                         CompareSizeTimeBinary));

TEST_F(JobTest, DosTimeForgivesADaylightSavingHour) {
  Write(master_ / "f", "x", kOldTime);
  // The mirror's time is exactly one hour later than the master's.
  Write(mirror_ / "f", "x", kOldTime + 3600);
  QORJobRequest request = Request(CompareSizeTime);
  EXPECT_EQ(LogLines(worker_.Run(JobCompare, request)),
            (std::vector<std::string>{"7|File has different time - " + R("f"), "6|Compare finished",
                                      "0|"}));
  // With DosTime the one-hour difference is forgiven and the pair matches.
  request.DosTime = true;
  EXPECT_EQ(LogLines(worker_.Run(JobCompare, request)),
            (std::vector<std::string>{"6|Compare finished", "0|"}));
}

// The second argument of Request is the case rule: false matches names regardless of case.
TEST_F(JobTest, CaseRuleDecidesWhetherNamesMatch) {
  Write(master_ / "Readme.txt", "0123456789");
  Write(mirror_ / "README.TXT", "0123456789");
  // Ignoring case the two are one file, named with the mirror's spelling.
  EXPECT_EQ(LogLines(worker_.Run(JobMirrorFull, Request(CompareSizeTime, false))),
            (std::vector<std::string>{"6|Mirror (full) finished", "0|"}));
  // Rewriting the mirror file shorter, and with another time, gives the now-paired names a size
  // difference.
  Write(mirror_ / "README.TXT", "01234567", kNewTime);
  EXPECT_EQ(LogLines(worker_.Run(JobCompare, Request(CompareSizeTime, false))),
            (std::vector<std::string>{"4|File has different size - " + R("README.TXT"),
                                      "6|Compare finished", "0|"}));

  // Matching case, the two spellings are different files: the mirror's README.TXT is deleted and
  // Readme.txt is copied.
  const std::vector<Report> sensitive = worker_.Run(JobMirrorFull, Request(CompareSizeTime, true));
  EXPECT_EQ(LogLines(sensitive), (std::vector<std::string>{"2|File is deleted - " + R("README.TXT"),
                                                           "1|File is copied - " + R("Readme.txt"),
                                                           "6|Mirror (full) finished", "0|"}));
  EXPECT_EQ(qor_test::EntryNames(mirror_), std::vector<std::string>{"Readme.txt"});
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "Readme.txt"), "0123456789");
}

TEST_F(JobTest, DirectoriesAreCreatedAndRemovedInNameOrder) {
  Write(master_ / "new/deep/f", "f");
  Write(mirror_ / "old/x", "x");
  Write(mirror_ / "old/y", "y");
  // A file and a directory of one name are never paired.
  Write(master_ / "kind", "file");
  Write(mirror_ / "kind/inside", "i");
  // The deletion pass empties a directory before it deletes it, and runs before copying. So the
  // mirror's directory kind is gone before the master's file kind is copied, and new directories
  // are created parent first, ahead of the file inside them.
  const std::vector<Report> reports = worker_.Run(JobMirrorFull, Request(CompareSizeTime));
  EXPECT_EQ(LogLines(reports),
            (std::vector<std::string>{
                "2|File is deleted - " + R("old/y"), "2|File is deleted - " + R("old/x"),
                "3|Directory is deleted - " + R("old"), "2|File is deleted - " + R("kind/inside"),
                "3|Directory is deleted - " + R("kind"), "1|File is copied - " + R("kind"),
                "3|Directory is created - " + R("new"), "3|Directory is created - " + R("new/deep"),
                "1|File is copied - " + R("new/deep/f"), "6|Mirror (full) finished", "0|"}));
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "new/deep/f"), "f");
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "kind"), "file");
  EXPECT_FALSE(fs::exists(mirror_ / "old"));
}

TEST_F(JobTest, AMissingMirrorIsCreatedWithoutComplaint) {
  Write(master_ / "d/f", "f");
  // With the mirror root gone, the job makes it again without logging it; only the entries below
  // it are logged.
  fs::remove(mirror_);
  EXPECT_EQ(LogLines(worker_.Run(JobMirrorFull, Request(CompareSizeTime))),
            (std::vector<std::string>{"3|Directory is created - " + R("d"),
                                      "1|File is copied - " + R("d/f"), "6|Mirror (full) finished",
                                      "0|"}));
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "d/f"), "f");
}

TEST_F(JobTest, ReadOnlyMirrorFilesAreReplacedAndRemoved) {
  Write(master_ / "changed", "new content");
  Write(mirror_ / "changed", "old");
  Write(mirror_ / "unneeded", "u");
  // Both mirror files lose their write permission. The job still has to replace one and delete the
  // other.
  fs::permissions(mirror_ / "changed", fs::perms::owner_read | fs::perms::group_read);
  fs::permissions(mirror_ / "unneeded", fs::perms::owner_read);

  QORJobRequest request = Request(CompareSizeTime);
  const std::vector<Report> append = worker_.Run(JobMirrorAppend, request);
  EXPECT_EQ(LogLines(append),
            (std::vector<std::string>{"4|File has different size - " + R("changed"),
                                      "1|File is copied - " + R("changed"),
                                      "6|Mirror (append) finished", "0|"}));
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "changed"), "new content");
  // The replaced file is writable again after the copy.
  EXPECT_NE(fs::status(mirror_ / "changed").permissions() & fs::perms::owner_write,
            fs::perms::none);

  const std::vector<Report> full = worker_.Run(JobMirrorFull, request);
  EXPECT_EQ(LogLines(full), (std::vector<std::string>{"2|File is deleted - " + R("unneeded"),
                                                      "6|Mirror (full) finished", "0|"}));
  EXPECT_FALSE(fs::exists(mirror_ / "unneeded"));
}

// An empty file gets no item blocks. The item bar only takes the job's closing 0 twice, and the
// copy still takes the master's time.
TEST_F(JobTest, EmptyFilesAreCopiedWithoutReading) {
  Write(master_ / "empty", "");
  const std::vector<Report> reports = worker_.Run(JobMirrorFull, Request(CompareSizeTimeBinary));
  EXPECT_EQ(LogLines(reports), (std::vector<std::string>{"1|File is copied - " + R("empty"),
                                                         "6|Mirror (full) finished", "0|"}));
  EXPECT_EQ(Progress(reports, ReportItemProgress), (std::vector<double>{0, 0}));
  EXPECT_EQ(fs::file_size(mirror_ / "empty"), 0u);
  EXPECT_EQ(fs::last_write_time(mirror_ / "empty"), fs::last_write_time(master_ / "empty"));
}

TEST_F(JobTest, LargeFilesMoveInBlocksOfOneMebibyte) {
  // 3 MiB plus one byte, sparse on both sides, so the binary comparison reads three whole blocks
  // and then a single byte.
  const std::uint64_t size = 3 * 1048576 + 1;
  qor_test::WriteSparseFile(master_ / "big", size);
  qor_test::WriteSparseFile(mirror_ / "big", size);
  std::vector<Report> reports = worker_.Run(JobCompare, Request(CompareSizeBinary));
  const double s = static_cast<double>(size);
  // The block ending a byte short of the end already fills the bar: 1 adds nothing.
  EXPECT_EQ(Progress(reports, ReportItemProgress),
            (std::vector<double>{0, 1048576 / s, 2 * 1048576 / s, 3 * 1048576 / s, 0, 0}));

  // 2.5 MiB gives blocks at 0.4 and 0.8 (1048576 / 2621440 is 0.4) and a final 1. The big pair has
  // equal sizes, so only half is copied.
  qor_test::WriteFile(master_ / "half", std::string(2621440, 'h'));  // 2.5 MiB
  reports = worker_.Run(JobMirrorAppend, Request(CompareSize));
  EXPECT_EQ(Progress(reports, ReportItemProgress), (std::vector<double>{0, 0.4, 0.8, 1, 0, 0}));
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "half"), std::string(2621440, 'h'));
}

// A master file cut short or removed after the scan fails alone: the mirror
// keeps what it had under that name and the pass goes on with the next file.
TEST_F(JobTest, MasterFileThatShrinksOrVanishesAfterTheScanFailsAlone) {
  // The a, b and c prefixes fix the order the copy pass meets the files.
  Write(master_ / "a-vanishes", "gone soon");
  Write(master_ / "b-shrinks", std::string(2 * 1048576 + 10, 's'));
  Write(master_ / "c-later", "copied all the same");
  Write(mirror_ / "b-shrinks", "the mirror's older b");
  // The comparison records the plan while every master file is intact; the changes that follow
  // happen after the scan.
  worker_.Run(JobCompare, Request(CompareSize));
  fs::remove(master_ / "a-vanishes");
  fs::resize_file(master_ / "b-shrinks", 1048576 + 5);  // the second block falls short

  // The kept plan is applied, so the missing and shortened files are met only when copying opens
  // and reads them.
  const std::vector<Report> reports = worker_.Run(JobAfterCompareAppend, Request(CompareSize));
#ifdef _WIN32
  // The system's error code for a missing file on each platform. It is used to build the reason
  // text the opening error carries.
  const int missing = ERROR_FILE_NOT_FOUND;
#else
  const int missing = ENOENT;
#endif
  // The system's words for a file that is not there; a file cut short has no
  // reason the system could give.
  EXPECT_EQ(
      LogLinesWithReasons(reports),
      (std::vector<std::string>{
          "5|Error opening file - " + M("a-vanishes") + " (" + Utf8(QORErrorText(missing)) + ")",
          "5|Error reading file - " + M("b-shrinks"), "1|File is copied - " + R("c-later"),
          "6|Mirror After Compare (append) finished", "0|"}));
  // The failed copy leaves the mirror's older b untouched, and no partial file or other entry
  // remains beside it.
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "b-shrinks"), "the mirror's older b");
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "c-later"), "copied all the same");
  EXPECT_FALSE(fs::exists(mirror_ / "a-vanishes"));
  EXPECT_EQ(qor_test::EntryNames(mirror_), (std::vector<std::string>{"b-shrinks", "c-later"}));
  // The pass ran to its end, and the item bar went back to 0 after the failed file.
  EXPECT_EQ(Progress(reports, ReportOverallProgress),
            (std::vector<double>{0, 1.0 / 3, 2.0 / 3, 1, 0}));
  const double b = 2 * 1048576 + 10;
  // b's fractions are over the size recorded at the scan. a failed on opening and sends no block.
  // c's leading 0 is not sent again because the bar is already back at 0.
  EXPECT_EQ(Progress(reports, ReportItemProgress),
            (std::vector<double>{0, 1048576 / b, 2 * 1048576 / b, 0, 1, 0, 0}));
}

// FIFOs, sockets and names that are bytes rather than text are POSIX's.
#ifndef _WIN32
const std::string kNotRegular = " (Not a regular file)";

TEST_F(JobTest, SpecialFilesInTheMasterAreRefusedWithoutBlocking) {
  // Opening a FIFO for reading blocks while it has no writer, so the job has to turn it away
  // without opening it.
  ASSERT_EQ(mkfifo((master_ / "fifo").c_str(), 0644), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (master_ / "sock").string();
  // sun_path has a fixed size. The address is zero-filled, so a shorter path keeps its terminating
  // NUL.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  // Binding makes the socket file appear in the master.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Write(master_ / "z-file", "z");

  const std::vector<Report> reports = worker_.Run(JobMirrorFull, Request(CompareSizeBinary));
  // Closed only after the job, so the socket is bound all the while the job sees it.
  close(listener);
  EXPECT_EQ(LogLinesWithReasons(reports),
            (std::vector<std::string>{"5|Error opening file - " + M("fifo") + kNotRegular,
                                      "5|Error opening file - " + M("sock") + kNotRegular,
                                      "1|File is copied - " + R("z-file"),
                                      "6|Mirror (full) finished", "0|"}));
  EXPECT_FALSE(fs::exists(mirror_ / "fifo"));
}

// A binary comparison that meets a FIFO where it reads a file, on either
// side, leaves the pair as it is and says why on the error line.
TEST_F(JobTest, AFifoMetByABinaryComparisonIsAnErrorLineThatSaysWhy) {
  // The FIFO sits on the master side and then on the mirror side. Each round rebuilds both roots
  // empty first.
  const struct {
    const char* Side;
    fs::path Fifo;
    fs::path File;
    std::string Path;
  } kCases[] = {{"master", master_ / "pipe", mirror_ / "pipe", M("pipe")},
                {"mirror", mirror_ / "pipe", master_ / "pipe", R("pipe")}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Side);
    fs::remove_all(master_);
    fs::remove_all(mirror_);
    fs::create_directories(master_);
    fs::create_directories(mirror_);
    ASSERT_EQ(mkfifo(c.Fifo.c_str(), 0644), 0);
    // A FIFO has size 0, so a size check pairs it with this empty file and only the binary read
    // meets it.
    Write(c.File, "");  // as long as the FIFO: only the contents can tell them apart
    EXPECT_EQ(LogLinesWithReasons(worker_.Run(JobCompare, Request(CompareSizeBinary))),
              (std::vector<std::string>{"5|Error opening file - " + c.Path + kNotRegular,
                                        "6|Compare finished", "0|"}));
  }
}

TEST_F(JobTest, NamesThatAreNotUtf8AreMirroredByteForByte) {
  // These names are raw bytes that are not valid UTF-8.
  const std::string badFile = "bad\xff\xfe name";
  const std::string badDir = "dir\xc3(";
  Write(master_ / badFile, "bytes");
  Write(master_ / badDir / "inner\x80", "inner");
  Write(mirror_ / "stale\xed\xa0\x80", "x");  // an encoded surrogate is not UTF-8 either

  const std::vector<Report> reports = worker_.Run(JobMirrorFull, Request(CompareSizeTime));
  // Deleting stale, copying the file, creating the directory, copying inner, the end line and the
  // empty line make six. Only the count is checked, because these names cannot be compared as
  // UTF-8 text.
  EXPECT_EQ(LogLines(reports).size(), 6u);
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(mirror_)) {
    // Names are taken as native byte strings and made relative by cutting off the mirror path and
    // one separator, so no conversion can change them.
    names.push_back(entry.path().native().substr(mirror_.native().size() + 1));
  }
  std::sort(names.begin(), names.end());
  // stale is gone, and every master name exists in the mirror byte for byte.
  EXPECT_EQ(names, (std::vector<std::string>{badFile, badDir, badDir + "/inner\x80"}));
  EXPECT_EQ(qor_test::ReadFile(mirror_ / badFile), "bytes");
  EXPECT_EQ(qor_test::ReadFile(mirror_ / badDir / "inner\x80"), "inner");

  // A second run pairs every name: nothing to do.
  EXPECT_EQ(LogLines(worker_.Run(JobMirrorFull, Request(CompareSizeTime))),
            (std::vector<std::string>{"6|Mirror (full) finished", "0|"}));
}

#endif

}  // namespace
