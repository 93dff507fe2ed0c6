// The status line under the log and the texts of the bars: the words, and
// what the window shows for real jobs of the worker.
#include "window/status_line.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>

#include "engine/protocol.h"
#include "window/elided_label.h"
#include "window/tests/shown_form_test.h"
#include "window/tests/window_test_support.h"
#include "window/tests/zb_mirror_test_access.h"

namespace {

using qor_test::ReportPayload;
using qor_test::TempDir;
using namespace std::chrono_literals;

// One tally serves every job kind. Mirror jobs report copied, deleted, created, failed and bytes;
// Compare and Subtract report the sum of their differences, 1 + 2 + 3 = 6, with the three kinds in
// brackets.
TEST(StatusTexts, EachJobSaysWhatRunsOnWhichFoldersThenWhatItDid) {
  QORJobTally tally;
  tally.Copied = 1234;
  tally.Deleted = 3;
  tally.Created = 2;
  tally.Failed = 1;
  tally.Bytes = 400'000'000;
  tally.MissingInMirror = 1;
  tally.OnlyInMirror = 2;
  tally.Different = 3;
  const struct {
    std::int32_t Type;
    const char* Running;
    const char* Ended;
  } kCases[] = {
      {JobMirrorFull, "Full mirror of /a/ onto /b/ ...",
       "Full mirror of /a/ onto /b/ finished in 3.5 s: 1,234 copied, 3 deleted, 2 created, "
       "1 failed, 400 MB"},
      {JobMirrorAppend, "Append mirror of /a/ onto /b/ ...",
       "Append mirror of /a/ onto /b/ finished in 3.5 s: 1,234 copied, 3 deleted, 2 created, "
       "1 failed, 400 MB"},
      // The kept master is the one of the last Compare, whatever the box says now.
      {JobSubtract, "Subtract: second mirror /b/ compared with the kept master /kept/ ...",
       "Subtract: second mirror /b/ compared with the kept master /kept/ finished in 3.5 s: "
       "6 differences (1 missing, 2 extra, 3 different), 1 failed"},
      {JobAfterCompareFull, "Mirror after compare (full) of the kept master /kept/ onto /b/ ...",
       "Mirror after compare (full) of the kept master /kept/ onto /b/ finished in 3.5 s: "
       "1,234 copied, 3 deleted, 2 created, 1 failed, 400 MB"},
      {JobCompare, "Compare of /a/ with /b/ ...",
       "Compare of /a/ with /b/ finished in 3.5 s: 6 differences (1 missing, 2 extra, "
       "3 different), 1 failed"},
  };
  // A fixed start, so every elapsed time below is exact.
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  constexpr QORJobEnding kFinished = QORJobEnding::Finished;
  QORStatusLine line;
  // Before any job the line is empty.
  EXPECT_TRUE(line.Text(tally, kFinished).isEmpty());
  // A Compare of /kept/ sets the kept master that the Subtract and after-compare texts name, even
  // though those jobs are queued with /a/.
  line.Queue({.Type = JobCompare, .Master = "/kept/", .Mirror = "/x/"});
  line.Begin(t0);
  line.End(t0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Type);
    line.Queue({.Type = c.Type, .Master = "/a/", .Mirror = "/b/"});
    line.Begin(t0);
    EXPECT_EQ(line.Text(tally, kFinished).toStdString(), c.Running);
    // 3549 ms is shown as 3.5 s, to one decimal place.
    line.End(t0 + 3'549ms);
    EXPECT_EQ(line.Text(tally, kFinished).toStdString(), c.Ended);
    // Every job counts as failed here because tally.Failed is 1.
    EXPECT_TRUE(line.Failed(tally, kFinished));
  }
  // A job that ended otherwise says how.
  tally.Failed = 0;
  const struct {
    QORJobEnding Ending;
    const char* Text;
    bool Failed;
  } kEndings[] = {
      {QORJobEnding::Canceled,
       "Full mirror of /a/ onto /b/ cancelled after 0.2 s: 1,234 copied, 3 deleted, 2 created, "
       "0 failed, 400 MB",
       false},
      {QORJobEnding::InternalError,
       "Full mirror of /a/ onto /b/ stopped by an internal error after 0.2 s: 1,234 copied, "
       "3 deleted, 2 created, 0 failed, 400 MB",
       true},
      {QORJobEnding::Refused, "Full mirror of /a/ onto /b/ refused", true},
  };
  // With Failed at 0, a cancel is not a failure but an internal error and a refusal are; a refused
  // job shows neither a time nor figures.
  for (const auto& c : kEndings) {
    SCOPED_TRACE(c.Text);
    line.Queue({.Type = JobMirrorFull, .Master = "/a/", .Mirror = "/b/"});
    line.Begin(t0);
    line.End(t0 + 200ms);
    EXPECT_EQ(line.Text(tally, c.Ending).toStdString(), c.Text);
    EXPECT_EQ(line.Failed(tally, c.Ending), c.Failed);
  }
}

TEST(StatusTexts, TheOverallBarCountsTheCopyPassFilesBytesAndRate) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  QORJobTally tally;
  QORStatusLine line;
  line.Queue({.Type = JobMirrorFull, .Master = "/a/", .Mirror = "/b/"});
  line.Begin(t0);
  // Before a plan, the bar shows its own percentage.
  EXPECT_EQ(line.OverallBarFormat(tally, t0).toStdString(), "%p%") << "before the copy pass";
  tally.Copied = 5;  // links made before the plan are not the pass's files
  tally.Bytes = 77;
  // The plan stores 20000 files and 1e9 bytes and takes the tally at this moment as its base, so
  // the 5 copies and 77 bytes already counted are left out: the pass starts at File 1 with 0
  // bytes.
  line.Plan(20000, 1'000'000'000, tally, t0);
  EXPECT_EQ(line.OverallBarFormat(tally, t0).toStdString(),
            "File 1 of 20,000 - 0 bytes of 1.00 GB");
  // 1233 copies since the plan make the current file the 1234th; 400,000,000 bytes show as 400 MB
  // of 1.00 GB.
  tally.Copied += 1233;
  tally.Bytes += 400'000'000;
  EXPECT_EQ(line.OverallBarFormat(tally, t0 + 500ms).toStdString(),
            "File 1,234 of 20,000 - 400 MB of 1.00 GB");
  // The rate is absent at 0.5 s but shown at 20 s: 400 MB over 20 s is 20.0 MB/s.
  EXPECT_EQ(line.OverallBarFormat(tally, t0 + 20s).toStdString(),
            "File 1,234 of 20,000 - 400 MB of 1.00 GB - 20.0 MB/s");
  tally.Copied += 20000;
  // More copies than planned, 21233 in this pass, still show the current file as the last one
  // planned.
  EXPECT_TRUE(line.OverallBarFormat(tally, t0 + 20s).startsWith("File 20,000 of 20,000"));
  line.End(t0 + 21s);
  // After End the bar shows its percentage again.
  EXPECT_EQ(line.OverallBarFormat(tally, t0 + 21s).toStdString(), "%p%");
}

class StatusLineTest : public qor_test::ShownFormTest {
 protected:
  // Applies a report, then lets the pump's next turn come.
  void Apply(std::int32_t type, const std::vector<std::uint8_t>& payload) {
    // Every report is followed by a refresh, because the bar texts change only at the pump's turn.
    window_.ApplyReport(type, payload.data(), static_cast<std::int32_t>(payload.size()));
    window_.RefreshJobProgress();
  }
  QORElidedLabel& Status() { return *window_.Find<QORElidedLabel>("LabelStatus"); }
  bool StatusIsRed() {
    // Red here is exactly 0xC0, 0, 0 as the label's WindowText colour.
    return Status().palette().color(QPalette::WindowText) == QColor(0xC0, 0, 0);
  }
  // Clicks a job button and pumps until the job has ended; the status line
  // as it read while the job ran.
  QString RunJob(const char* button) {
    QString whileRunning;
    window_.Find<QPushButton>(button)->click();
    // The job has ended once a new log line exists, no job runs and the last line is empty; the
    // first status seen while the job runs is returned.
    const std::uint32_t lines = window_.LogStore().Count();
    EXPECT_TRUE(qor_test::PumpUntil(*form_, [&] {
      if (window_.JobRunning() && whileRunning.isEmpty()) whileRunning = Status().text();
      return window_.LogStore().Count() > lines && !window_.JobRunning() &&
             qor_test::LogTexts(*form_).back().empty();
    }));
    return whileRunning;
  }
};

TEST_F(StatusLineTest, TheBarsCarryTheirTextsWhileAJobRuns) {
  QProgressBar& overall = *window_.Find<QProgressBar>("ProgressBar1");
  QProgressBar& item = *window_.Find<QProgressBar>("ProgressBar2");
  // Bar texts are hidden outside a job.
  EXPECT_FALSE(overall.isTextVisible());
  Apply(ReportRunning, ReportPayload({{1}}));
  EXPECT_TRUE(overall.isTextVisible());
  EXPECT_TRUE(item.isTextVisible());
  Apply(ReportItemProgress, ReportPayload({qor_test::DoubleField(0.5)}));
  EXPECT_EQ(item.text().toStdString(), "50%");
  Apply(ReportOverallProgress, ReportPayload({qor_test::DoubleField(0.25)}));
  EXPECT_EQ(overall.text().toStdString(), "25%");

  // A plan of 3 files and 3000 bytes shows 3000 bytes as 3.00 kB.
  Apply(ReportCopyPlan, ReportPayload({qor_test::UInt64Field(3), qor_test::UInt64Field(3000)}));
  EXPECT_EQ(overall.text().toStdString(), "File 1 of 3 - 0 bytes of 3.00 kB");
  // As the worker reports a copy: the line, its bytes and its kind.
  const std::vector<std::uint8_t> copied =
      ReportPayload({qor_test::TextField(u"File is copied - /b/x"),
                     qor_test::Int32Field(LogGreen),
                     qor_test::UInt64Field(1000),
                     {0},
                     qor_test::Int32Field(LineFileCopied)});
  // Each copied-file line carries 1000 bytes and the LineFileCopied kind. After one, the bar reads
  // File 2 of 3 with 1.00 kB done.
  Apply(ReportLogLine, copied);
  EXPECT_TRUE(overall.text().startsWith("File 2 of 3 - 1.00 kB of 3.00 kB"))
      << overall.text().toStdString();
  Apply(ReportLogLine, copied);
  Apply(ReportLogLine, copied);
  // After three copies the file count stays at the planned 3, and the bytes reach 3.00 kB.
  EXPECT_TRUE(overall.text().startsWith("File 3 of 3 - 3.00 kB of 3.00 kB"))
      << overall.text().toStdString();

  Apply(ReportRunning, ReportPayload({{0}}));
  EXPECT_FALSE(overall.isTextVisible());
  EXPECT_FALSE(item.isTextVisible());
}

TEST_F(StatusLineTest, AJobOfTheWorkerIsCountedInTheStatusLine) {
  // Full mirror expected: a.txt, b.txt and clash are copied (3), stale.txt is deleted (1) and
  // empty-dir is created (1). The bytes are 100 + 2000 + 4 = 2104, shown as 2.10 kB.
  qor_test::MakeDirs(dir_.Sub("master/empty-dir"));
  qor_test::MakeDirs(dir_.Sub("mirror"));
  qor_test::WriteFile(dir_.Sub("master/a.txt"), std::string(100, 'a'));
  qor_test::WriteFile(dir_.Sub("master/b.txt"), std::string(2000, 'b'));
  qor_test::WriteFile(dir_.Sub("mirror/stale.txt"), "old");
  // A folder in the mirror where the master has a file: an append mirror
  // deletes nothing, so that copy fails.
  qor_test::WriteFile(dir_.Sub("master/clash"), "file");
  const std::string master = dir_.Sub("master/");
  const std::string mirror = dir_.Sub("mirror/");
  // The mirror's one entry goes, more than the window lets pass without
  // asking: the question is off here (its own tests answer it).
  window_.Find<QCheckBox>("AskBeforeDeletingBox")->setChecked(false);
  qor_test::RunInsideReportLoop(*form_, [&] {
    SetPaths(dir_.Sub("master"), dir_.Sub("mirror"));
    const QString running = RunJob("ButtonMirrorFull");
    EXPECT_EQ(running.toStdString(), "Full mirror of " + master + " onto " + mirror + " ...");
    const std::string ended = Status().text().toStdString();
    EXPECT_TRUE(ended.starts_with("Full mirror of " + master + " onto " + mirror + " finished in "))
        << ended;
    EXPECT_TRUE(ended.ends_with(": 3 copied, 1 deleted, 1 created, 0 failed, 2.10 kB")) << ended;
    EXPECT_FALSE(StatusIsRed());

    // mirror/clash becomes a folder with content, so the append copy of the file clash fails (1
    // failed), and only new.txt is copied (3 bytes); a failure turns the line red.
    std::filesystem::remove(dir_.Sub("mirror/clash"));
    qor_test::MakeDirs(dir_.Sub("mirror/clash/inside"));
    qor_test::WriteFile(dir_.Sub("master/new.txt"), "new");
    RunJob("ButtonMirrorAppend");
    const std::string append = Status().text().toStdString();
    EXPECT_TRUE(append.starts_with("Append mirror of " + master + " onto " + mirror)) << append;
    EXPECT_TRUE(append.ends_with(": 1 copied, 0 deleted, 0 created, 1 failed, 3 bytes")) << append;
    EXPECT_TRUE(StatusIsRed());

    RunJob("ButtonCompare");
    EXPECT_TRUE(
        Status().text().toStdString().starts_with("Compare of " + master + " with " + mirror));
  });
}

TEST_F(StatusLineTest, ALongCurrentFileIsCutInTheMiddleSoItsNameStaysInSight) {
  const std::u16string path = u"/media/backup/" + std::u16string(300, u'd') + u"/the-file-name.txt";
  Apply(ReportCurrentItem, ReportPayload({qor_test::TextField(path)}));
  auto& label = *window_.Find<QORElidedLabel>("TntLabelFileName");
  EXPECT_EQ(label.text().toStdU16String(), path);
  const QString shown = label.ShownText();
  EXPECT_NE(shown, label.text());
  EXPECT_TRUE(shown.startsWith("/media/")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("name.txt")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << "no ellipsis in " << shown.toStdString();
  EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), label.contentsRect().width());
}

// A Compare counts what it found, by kind; where the window is narrow the
// folders are shortened and the figures stay whole; a refusal replaces the
// line of the last job with its reason.
TEST_F(StatusLineTest, ACompareCountsItsDifferencesAndTheFiguresAreNeverCut) {
  // A 200-character folder name makes the status line too long for the window.
  const std::string longName(200, 'd');
  const std::string master = dir_.Sub(longName + "/master");
  const std::string mirror = dir_.Sub(longName + "/mirror");
  qor_test::MakeDirs(master);
  qor_test::MakeDirs(mirror);
  // Expected differences: two missing files, one extra file and size.txt differing in content, 4
  // in all.
  qor_test::WriteFile(master + "/size.txt", "longer");
  qor_test::WriteFile(mirror + "/size.txt", "short");
  qor_test::WriteFile(master + "/missing.txt", "m");
  qor_test::WriteFile(master + "/missing-too.txt", "m");
  qor_test::WriteFile(mirror + "/extra.txt", "e");
  qor_test::RunInsideReportLoop(*form_, [&] {
    SetPaths(master, mirror);
    RunJob("ButtonCompare");
    const QString figures =
        QStringLiteral(": 4 differences (2 missing, 1 extra, 1 different), 0 failed");
    EXPECT_TRUE(Status().text().endsWith(figures)) << Status().text().toStdString();
    EXPECT_TRUE(Status().text().contains(QString::fromStdString(master)));
    // The line is too long for the window: the folders give way, not the
    // figures; at the smallest width the beginning goes too.
    for (const int width : {1000, form_->minimumWidth()}) {
      SCOPED_TRACE(width);
      form_->resize(width, form_->height());
      // Posted layout requests are delivered first, so the label has its new width before
      // ShownText is read.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      const QString shown = Status().ShownText();
      EXPECT_NE(shown, Status().text());
      EXPECT_EQ(shown.startsWith(QStringLiteral("Compare of ")), width == 1000)
          << shown.toStdString();
      EXPECT_TRUE(shown.endsWith(figures)) << shown.toStdString();
      EXPECT_LE(Status().fontMetrics().horizontalAdvance(shown), Status().contentsRect().width());
    }

    // A refusal without a log line: the status line says why, in red.
    SetPaths(master, dir_.Sub("missing"));
    // The mirror folder does not exist, so the job is refused at the click; the status text is
    // replaced at once, without pumping.
    window_.Find<QPushButton>("ButtonCompare")->click();
    EXPECT_EQ(Status().text().toStdString(),
              "Mirror directory does not exist - " + dir_.Sub("missing"));
    EXPECT_TRUE(StatusIsRed());
  });
}

}  // namespace
