// The report pump: how each report of the controller changes the window, the
// progress arithmetic, the end of a job, and the pace at which a burst of
// lines reaches the view.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QWindow>
#include <cmath>
#include <limits>

#include "engine/protocol.h"
#include "window/log_model.h"
#include "window/progress_position.h"
#include "window/qstring_conversion.h"
#include "window/tests/shown_form_test.h"
#include "window/tests/window_test_support.h"
#include "window/tests/zb_mirror_test_access.h"

namespace {

using qor_test::DoubleField;
using qor_test::ReportPayload;
using qor_test::TempDir;
using qor_test::TextField;

// Apply hands a report straight to the window, as if the controller had sent it.
class ReportPumpTest : public qor_test::ShownFormTest {
 protected:
  // The payload size is narrowed to int32 to fit ApplyReport; the payloads built in these tests
  // are a few bytes long.
  void Apply(std::int32_t type, const std::vector<std::uint8_t>& payload) {
    window_.ApplyReport(type, payload.data(), static_cast<std::int32_t>(payload.size()));
  }
};

// Counts the paint events of a widget.
class PaintCounter final : public QObject {
 public:
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int Paints() const { return paints_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints_;
    // Returning false lets every event go on to the widget, so counting changes nothing that is
    // shown.
    return false;
  }

 private:
  int paints_ = 0;
};

TEST_F(ReportPumpTest, TheCurrentItemIsShownWithTheNextTurnAndOnlyWhenItChanges) {
  QLabel& label = *window_.Find<QLabel>("TntLabelFileName");
  const PaintCounter counter(label);
  qor_test::RunInsideReportLoop(*form_, [&] {
    // Until the window is exposed, a label change causes no paint, so the counts below would be
    // zero.
    ASSERT_TRUE(qor_test::PumpUntil(*form_, [&] { return form_->windowHandle()->isExposed(); }));
    const struct {
      std::u16string Item;
      int NewPaints;
    } kSteps[] = {
        {u"sub/file.txt", 1},
        {u"sub/file.txt", 0},  // the same text again: not set, not painted
        {u"<b>x</b>.txt", 1},  // a name, never markup
        {u"", 1},              // the worker clears it
    };
    // Each step checks the text at once, then pumps for 150 ms with a condition that never holds,
    // so every repaint the step causes has happened before the paints are counted.
    for (const auto& step : kSteps) {
      SCOPED_TRACE(qor_test::Narrow(step.Item));
      const int before = counter.Paints();
      Apply(ReportCurrentItem, ReportPayload({TextField(step.Item)}));
      EXPECT_EQ(label.text(), QORToQString(step.Item));
      qor_test::PumpUntil(
          *form_, [] { return false; }, std::chrono::milliseconds(150));
      EXPECT_EQ(counter.Paints() - before, step.NewPaints);
    }
  });
  // Checked after the loop: plain text format means the markup step showed its tags literally.
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

TEST(ProgressPosition, RoundsToTheNearestStepOfTheBar) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const struct {
    double Fraction;
    std::optional<int> Position;
  } kCases[] = {
      {0.0, 0},
      {0.5, 8192},
      {1.0, 16384},
      {1.0 / 32768, 1},
      {0.99997, 16384},
      {1.0 / 32769, 0},
      {-0.25, -4096},
      {2.0, 32768},
      {kNaN, std::nullopt},
      {kInfinity, std::nullopt},
      {-kInfinity, std::nullopt},
      {1e300, std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(QORProgressPosition(16384, c.Fraction), c.Position) << c.Fraction;
  }
}

// The overall report moves ProgressBar1 and the item report moves ProgressBar2, and neither
// disturbs the other.
TEST_F(ReportPumpTest, ProgressReportsMoveTheirOwnBarsWithinTheirRange) {
  QProgressBar& lower = *window_.Find<QProgressBar>("ProgressBar1");
  QProgressBar& upper = *window_.Find<QProgressBar>("ProgressBar2");
  Apply(ReportOverallProgress, ReportPayload({DoubleField(0.5)}));
  EXPECT_EQ(lower.value(), 8192);
  EXPECT_EQ(upper.value(), 0);
  Apply(ReportItemProgress, ReportPayload({DoubleField(0.99997)}));
  EXPECT_EQ(upper.value(), 16384);
  EXPECT_EQ(lower.value(), 8192);
  // Fractions that give no position in range leave the bar where it was.
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), 1e300, -0.5, 3.0}) {
    Apply(ReportOverallProgress, ReportPayload({DoubleField(bad)}));
    // -0.5 and 3.0 give positions -8192 and 49152, outside 0..16384, so they are ignored just as
    // NaN and 1e300 are.
    EXPECT_EQ(lower.value(), 8192) << bad;
  }
  // A valid value still takes effect after the rejected ones.
  Apply(ReportOverallProgress, ReportPayload({DoubleField(0.0)}));
  EXPECT_EQ(lower.value(), 0);
}

// While a job runs, a bar moves once per event turn, to the last position
// reported; an ending job's last positions show before its end.
TEST_F(ReportPumpTest, WhileAJobRunsTheBarsMoveAtTheTurnAndShowTheirLastPositionAtTheEnd) {
  QProgressBar& lower = *window_.Find<QProgressBar>("ProgressBar1");
  QProgressBar& upper = *window_.Find<QProgressBar>("ProgressBar2");
  // While a job runs, progress reports are only stored; the bars move at RefreshJobProgress.
  Apply(ReportRunning, ReportPayload({{1}}));
  Apply(ReportOverallProgress, ReportPayload({DoubleField(0.25)}));
  Apply(ReportOverallProgress, ReportPayload({DoubleField(0.5)}));
  Apply(ReportItemProgress, ReportPayload({DoubleField(0.75)}));
  Apply(ReportOverallProgress,
        ReportPayload({DoubleField(std::numeric_limits<double>::quiet_NaN())}));
  // The refresh shows the last valid values: overall 0.5 gives 8192, because the NaN after it is
  // ignored, and item 0.75 gives 12288.
  window_.RefreshJobProgress();
  EXPECT_EQ(lower.value(), 8192);
  EXPECT_EQ(upper.value(), 12288);

  Apply(ReportItemProgress, ReportPayload({DoubleField(1.0)}));
  Apply(ReportOverallProgress, ReportPayload({DoubleField(1.0)}));
  // No refresh comes between these reports; the end of the job itself shows the held positions of
  // 16384.
  Apply(ReportRunning, ReportPayload({{0}}));
  EXPECT_EQ(lower.value(), 16384);
  EXPECT_EQ(upper.value(), 16384);
}

TEST_F(ReportPumpTest, TheEndOfAJobInAnInteractiveRunReenablesTheWindowAndNothingMore) {
  QPushButton& compare = *window_.Find<QPushButton>("ButtonCompare");
  QPushButton& cancel = *window_.Find<QPushButton>("ButtonCancel");
  QPushButton& reset = *window_.Find<QPushButton>("ButtonReset");
  Apply(ReportRunning, ReportPayload({{1}}));
  EXPECT_TRUE(window_.JobRunning());
  EXPECT_FALSE(compare.isEnabled());
  EXPECT_TRUE(cancel.isEnabled());
  // A compare result held during the run keeps Reset disabled until the job ends.
  Apply(ReportCompareHeld, ReportPayload({{1}}));
  EXPECT_TRUE(window_.CompareResultHeld());
  EXPECT_FALSE(reset.isEnabled()) << "not while running";

  Apply(ReportRunning, ReportPayload({{0}}));
  EXPECT_FALSE(window_.JobRunning());
  EXPECT_TRUE(compare.isEnabled());
  EXPECT_TRUE(reset.isEnabled());
  EXPECT_FALSE(cancel.isEnabled());
  // In an interactive run the end of a job leaves the window open and its report loop running.
  EXPECT_TRUE(form_->isVisible());
  EXPECT_TRUE(window_.ReportLoopActive());
}

TEST_F(ReportPumpTest, ABurstOfLinesReachesTheViewInStepsAtLeastATwentiethOfASecondApart) {
  // The master holds 20000 empty files and the mirror holds none, so the Compare logs a line for
  // each file, which is more than kFiles lines in all.
  constexpr int kFiles = 20000;
  qor_test::MakeDirs(dir_.Sub("master"));
  qor_test::MakeDirs(dir_.Sub("mirror"));
  for (int i = 0; i < kFiles; ++i)
    qor_test::WriteFile(dir_.Sub("master/f" + std::to_string(i)), "");

  std::vector<std::chrono::steady_clock::time_point> refreshes;
  // Each rowsInserted signal is one step in which lines reach the view; its time is recorded.
  QObject::connect(&window_.LogModel(), &QAbstractItemModel::rowsInserted,
                   [&] { refreshes.push_back(std::chrono::steady_clock::now()); });
  qor_test::RunInsideReportLoop(*form_, [&] {
    window_.Find<QComboBox>("TntComboBoxLeft")
        ->setEditText(QString::fromStdString(dir_.Sub("master")));
    window_.Find<QComboBox>("TntComboBoxRight")
        ->setEditText(QString::fromStdString(dir_.Sub("mirror")));
    window_.Find<QPushButton>("ButtonCompare")->click();
    // The wait ends only when the model shows every stored line, so the last step is among those
    // recorded.
    ASSERT_TRUE(qor_test::PumpUntil(*form_, [&] {
      return window_.CompareResultHeld() &&
             window_.LogModel().rowCount() == static_cast<int>(window_.LogStore().Count());
    }));
  });
  EXPECT_GT(window_.LogStore().Count(), static_cast<std::uint32_t>(kFiles));
  ASSERT_FALSE(refreshes.empty());
  // Consecutive steps are at least 50 ms apart, at most twenty per second; the lines that arrive
  // in between reach the view together.
  for (std::size_t i = 1; i < refreshes.size(); ++i) {
    EXPECT_GE(refreshes[i] - refreshes[i - 1], std::chrono::milliseconds(50)) << "step " << i;
  }
}

}  // namespace
