// The job controller: each report decoded once and handed to the listeners,
// the log and the tally kept, the end of a job told from the order of its
// reports; and real jobs of the worker pumped beside it.
#include "control/job_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "control/tests/test_support.h"

namespace {

using qor_test::DoubleField;
using qor_test::Int32Field;
using qor_test::MakeLongComparison;
using qor_test::ReportPayload;
using qor_test::TempDir;
using qor_test::TextField;
using qor_test::UInt64Field;

// Writes down every report it is told of, one text each.
class Recorder final : public QORJobListener {
 public:
  void LogLineAdded(const QORLogLineReport& line) override {
    Note("line " + std::to_string(line.Colour) + " " + qor_test::Narrow(line.Text) +
         (line.Refusal ? " (refusal)" : ""));
  }
  void CurrentItemChanged(std::u16string_view item) override {
    Note("item " + qor_test::Narrow(item));
  }
  void CompareHeldChanged(bool held) override { Note(held ? "held" : "not held"); }
  void RunningChanged(bool running) override { Note(running ? "running" : "stopped"); }
  void ProgressMoved(ReportType bar, double fraction) override {
    Note((bar == ReportOverallProgress ? "overall " : "item ") + std::to_string(fraction));
  }
  void CopyPlanned(std::uint64_t files, std::uint64_t bytes) override {
    Note("plan " + std::to_string(files) + " " + std::to_string(bytes));
  }
  void JobOver(const QORJobOutcome& outcome) override {
    ++over_;
    ending_ = outcome.Ending;
    Note("over");
  }

  std::vector<std::string> Take() { return std::exchange(notes_, {}); }
  int Over() const { return over_; }
  QORJobEnding Ending() const { return ending_; }

 private:
  void Note(std::string text) { notes_.push_back(std::move(text)); }

  std::vector<std::string> notes_;
  int over_ = 0;
  QORJobEnding ending_ = QORJobEnding::Finished;
};

// One report as the worker posts it.
struct Report {
  std::int32_t Type;
  std::vector<std::uint8_t> Payload;
};

Report Running(bool on) {
  return {ReportRunning, ReportPayload({{static_cast<std::uint8_t>(on ? 1 : 0)}})};
}
Report Line(std::u16string_view text, std::int32_t colour) {
  return {ReportLogLine, ReportPayload({TextField(text), Int32Field(colour)})};
}
// A line with its kind, as the lines a caller counts come.
Report Counted(std::u16string_view text, std::int32_t colour, LogLineKind kind,
               std::uint64_t bytes = 0) {
  return {ReportLogLine,
          ReportPayload(
              {TextField(text), Int32Field(colour), UInt64Field(bytes), {0}, Int32Field(kind)})};
}
Report Refusal(std::u16string_view text) {
  return {ReportLogLine, ReportPayload({TextField(text), Int32Field(LogRed), {}, {1}})};
}
Report Progress(double fraction) {
  return {ReportOverallProgress, ReportPayload({DoubleField(fraction)})};
}

class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() { controller_.AddListener(recorder_); }

  void Apply(const Report& report) {
    controller_.ApplyReport(report.Type, report.Payload.data(),
                            static_cast<std::int32_t>(report.Payload.size()));
  }

  QORJobController controller_;
  Recorder recorder_;
};

TEST_F(ControllerTest, AReportWithoutItsFieldsChangesNothingAndAShortColourReadsZeroFilled) {
  Apply({ReportLogLine, ReportPayload({TextField(u"no colour")})});
  Apply({ReportLogLine, ReportPayload({TextField(u"one byte"), {LogRed}})});
  Apply({ReportLogLine, ReportPayload({TextField(u""), Int32Field(LogGrey)})});
  // A payload cut inside its second field parses up to the first only.
  std::vector<std::uint8_t> cut = ReportPayload({TextField(u"cut"), Int32Field(LogOrange)});
  cut.resize(cut.size() - 2);
  Apply({ReportLogLine, cut});
  // Unknown report types and reports without field 0 change nothing.
  Apply({77, ReportPayload({TextField(u"unknown"), Int32Field(LogGreen)})});
  Apply({ReportCurrentItem, {}});
  Apply({ReportRunning, {}});
  Apply({ReportCopyPlan, ReportPayload({UInt64Field(3)})});

  EXPECT_EQ(recorder_.Take(), (std::vector<std::string>{"line 5 one byte", "line 6 "}));
  const QORListItems& log = controller_.Log();
  ASSERT_EQ(log.Count(), 2u);
  EXPECT_EQ(log.GetLine(0)->Text, u"one byte");
  EXPECT_EQ(log.GetLine(0)->Color, 0x8080FF);
  EXPECT_EQ(log.GetLine(1)->Color, 0xC0C0C0);
  EXPECT_FALSE(controller_.JobRunning());
}

// The job's end is told by the order of its reports: a normal end sends its
// blank line before ReportRunning 0; a cancelled or failed job after it.
TEST_F(ControllerTest, AJobIsOverAfterItsLastReportAndSaysHowItEnded) {
  const struct {
    const char* Name;
    std::vector<Report> Reports;
    std::size_t EndsAt;  // index of the report after which the job is over
    QORJobEnding Ending;
  } kCases[] = {
      {"a normal end",
       {Running(true), Counted(u"File is copied - /r/a", LogGreen, LineFileCopied, 5), Progress(1),
        Line(u"Mirror (full) finished", LogGrey), Line(u"", LogWhite), Running(false)},
       5,
       QORJobEnding::Finished},
      {"a compare that keeps its result",
       {Running(true),
        Line(u"Compare finished", LogGrey),
        Line(u"", LogWhite),
        {ReportCompareHeld, ReportPayload({{1}})},
        Running(false)},
       4,
       QORJobEnding::Finished},
      {"cancelled",
       {Running(true),
        Counted(u"File is copied - /r/a", LogGreen, LineFileCopied, 5),
        Running(false),
        {ReportCompareHeld, ReportPayload({{0}})},
        Progress(0),
        Counted(u"Process canceled", LogGrey, LineJobCanceled),
        Line(u"", LogWhite)},
       6,
       QORJobEnding::Canceled},
      {"cancelled between the end text and its blank line",
       {Running(true), Line(u"Mirror (full) finished", LogGrey), Running(false),
        Counted(u"Process canceled", LogGrey, LineJobCanceled), Line(u"", LogWhite)},
       4,
       QORJobEnding::Canceled},
      {"an internal error",
       {Running(true), Running(false), Counted(u"Internal Error", LogRed, LineInternalError),
        Line(u"", LogWhite)},
       3,
       QORJobEnding::InternalError},
      {"refused by the worker",
       {Running(true), Refusal(u"Mirror directory is in use by another run - /r/"),
        Line(u"Mirror (full) finished", LogGrey), Line(u"", LogWhite), Running(false)},
       4,
       QORJobEnding::Refused},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    const int overBefore = recorder_.Over();
    for (std::size_t i = 0; i < c.Reports.size(); ++i) {
      Apply(c.Reports[i]);
      EXPECT_EQ(recorder_.Over() - overBefore, i >= c.EndsAt ? 1 : 0) << "report " << i;
    }
    EXPECT_EQ(recorder_.Ending(), c.Ending);
    EXPECT_EQ(controller_.Ending(), c.Ending);
    recorder_.Take();
  }
}

// The tally counts by the kinds of the lines, whatever their texts say; a
// refusal and the closing "Internal Error" are no failed items.
TEST_F(ControllerTest, TheTallyCountsKindsNotTexts) {
  for (const Report& report :
       {Running(true), Counted(u"File is copied - /r/a", LogGreen, LineFileCopied, 1000),
        Counted(u"Link is created - /r/l", LogGreen, LineLinkCreated, 7),
        Counted(u"File is deleted - /r/x", LogKhaki, LineFileDeleted),
        Counted(u"Directory is deleted - /r/d", LogPink, LineDirectoryDeleted),
        Counted(u"Directory is created - /r/n", LogPink, LineDirectoryCreated),
        // A name that reads like an action is a finding all the same.
        Line(u"Not need - /r/File is copied - x", LogYellow),
        Line(u"Error writing file - /r/b", LogRed), Line(u"Error reading file - /m/c", LogRed),
        Refusal(u"Master and Mirror directories are identical - /r/"), Running(false),
        Counted(u"Internal Error", LogRed, LineInternalError), Line(u"", LogWhite)}) {
    Apply(report);
  }
  const QORJobTally& tally = controller_.Tally();
  EXPECT_EQ(tally.Copied, 2);
  EXPECT_EQ(tally.Bytes, 1007u);
  EXPECT_EQ(tally.Deleted, 2);
  EXPECT_EQ(tally.Created, 1);
  EXPECT_EQ(tally.Failed, 2);
  EXPECT_EQ(controller_.Ending(), QORJobEnding::InternalError);

  // The next job starts its count afresh.
  Apply(Running(true));
  EXPECT_EQ(controller_.Tally().Copied, 0);
  EXPECT_EQ(controller_.Tally().Failed, 0);
  EXPECT_EQ(controller_.Ending(), QORJobEnding::Finished);
}

// Pumps the controller until the jobs sent are over; false when that takes
// longer than a minute.
bool PumpUntilOver(QORJobController& controller) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (controller.JobPending()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    controller.Pump();
  }
  return true;
}

QORJobRequest RequestFor(const TempDir& dir, std::int32_t compareType = CompareSizeTime) {
  return QORJobRequest{.MasterDir = dir.Wide("master/"),
                       .MirrorDir = dir.Wide("mirror/"),
                       .CompareType = compareType,
                       .CaseSensitive = true,
                       .DosTime = false,
                       .Exclusions = {},
                       .MaxDelete = {},
                       .Keep = {},
                       .Verify = false,
                       .AskBeforeDeleting = {}};
}

// A full mirror of the real worker, pumped beside it: every line in the log
// in order, the tally of what it did.
TEST_F(ControllerTest, AFullMirrorOfTheWorkerIsLoggedAndCounted) {
  TempDir dir;
  qor_test::MakeDirs(dir.Sub("master/sub"));
  qor_test::MakeDirs(dir.Sub("mirror/old"));
  qor_test::WriteFile(dir.Sub("master/a.txt"), std::string(100, 'a'));
  qor_test::WriteFile(dir.Sub("master/sub/b.txt"), std::string(2000, 'b'));
  qor_test::WriteFile(dir.Sub("mirror/old/stale.txt"), "old");
  controller_.SendJob(JobMirrorFull, RequestFor(dir));
  EXPECT_TRUE(controller_.JobPending());
  ASSERT_TRUE(PumpUntilOver(controller_));

  std::vector<std::u16string> lines;
  for (std::uint32_t i = 0; i < controller_.Log().Count(); ++i) {
    lines.push_back(controller_.Log().GetLine(i)->Text);
  }
  const std::u16string mirror = dir.Wide("mirror/");
  EXPECT_EQ(lines,
            (std::vector<std::u16string>{
                u"File is deleted - " + mirror + qor_test::NativeSeparators(u"old/stale.txt"),
                u"Directory is deleted - " + mirror + u"old",
                u"File is copied - " + mirror + u"a.txt",
                u"Directory is created - " + mirror + u"sub",
                u"File is copied - " + mirror + qor_test::NativeSeparators(u"sub/b.txt"),
                u"Mirror (full) finished",
                u"",
            }));
  const QORJobTally& tally = controller_.Tally();
  EXPECT_EQ(tally.Copied, 2);
  EXPECT_EQ(tally.Deleted, 2);
  EXPECT_EQ(tally.Created, 1);
  EXPECT_EQ(tally.Failed, 0);
  EXPECT_EQ(tally.Bytes, 2100u);
  EXPECT_EQ(recorder_.Over(), 1);
  EXPECT_EQ(recorder_.Ending(), QORJobEnding::Finished);
  EXPECT_EQ(qor_test::ReadFile(dir.Sub("mirror/sub/b.txt")).size(), 2000u);
}

// Roots that overlap, sent without the checks: the worker refuses the job
// itself, and the refusal comes typed.
TEST_F(ControllerTest, AJobTheWorkerRefusesEndsRefused) {
  TempDir dir;
  qor_test::MakeDirs(dir.Sub("master/inner"));
  qor_test::WriteFile(dir.Sub("master/keep.txt"), "keep");
  controller_.SendJob(JobMirrorFull, QORJobRequest{.MasterDir = dir.Wide("master/"),
                                                   .MirrorDir = dir.Wide("master/inner/"),
                                                   .CompareType = CompareSizeTime,
                                                   .CaseSensitive = true,
                                                   .DosTime = false,
                                                   .Exclusions = {},
                                                   .MaxDelete = {},
                                                   .Keep = {},
                                                   .Verify = false,
                                                   .AskBeforeDeleting = {}});
  ASSERT_TRUE(PumpUntilOver(controller_));
  EXPECT_EQ(recorder_.Ending(), QORJobEnding::Refused);
  EXPECT_EQ(controller_.Tally().Failed, 0);
  const std::vector<std::string> notes = recorder_.Take();
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      "line 5 Mirror directory is inside the master directory - " +
                          qor_test::Narrow(dir.Wide("master/inner/")) + " (refusal)"),
            notes.end());
  EXPECT_EQ(qor_test::ReadFile(dir.Sub("master/keep.txt")).size(), 4u);
}

// A cancel asked for before the job's first report is dropped with it, so
// it is asked for on every pass until the job ends, as the report loops do.
TEST_F(ControllerTest, ACancelledJobEndsWithItsClosingLines) {
  TempDir dir;
  MakeLongComparison(dir);
  controller_.SendJob(JobCompare, RequestFor(dir, CompareSizeBinary));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (controller_.JobPending() && std::chrono::steady_clock::now() < deadline) {
    controller_.Cancel();
    controller_.Pump();
  }
  ASSERT_FALSE(controller_.JobPending());
  EXPECT_EQ(recorder_.Ending(), QORJobEnding::Canceled);
  const QORListItems& log = controller_.Log();
  ASSERT_GE(log.Count(), 2u);
  EXPECT_EQ(log.GetLine(log.Count() - 2)->Text, u"Process canceled");
  EXPECT_EQ(log.GetLine(log.Count() - 1)->Text, u"");
  EXPECT_FALSE(controller_.CompareHeld());
}

// Stopping the worker lets the running job end (here cancelled) and starts
// none of the requests still queued.
TEST_F(ControllerTest, StoppingTheWorkerStartsNoQueuedRequest) {
  TempDir dir;
  MakeLongComparison(dir);
  controller_.SendJob(JobCompare, RequestFor(dir, CompareSizeBinary));
  for (int i = 0; i < 5; ++i) controller_.SendJob(JobCompare, RequestFor(dir));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!controller_.JobRunning() && std::chrono::steady_clock::now() < deadline) {
    controller_.Pump();
  }
  ASSERT_TRUE(controller_.JobRunning());
  controller_.Cancel();
  controller_.StopWorker([] {});
  while (controller_.Pump()) {
  }
  EXPECT_EQ(recorder_.Over(), 1);
  EXPECT_EQ(recorder_.Ending(), QORJobEnding::Canceled);
  EXPECT_TRUE(controller_.JobPending()) << "the queued requests were never run";
}

}  // namespace
