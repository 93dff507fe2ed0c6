// The report loop: the window thread's life from the end of start-up to the
// close, one report per pass, the window's events at most every 0.05 s; and
// what each report of the controller changes in the window.
#include <QCoreApplication>
#include <QProgressBar>

#include "window/elided_label.h"
#include "window/progress_position.h"
#include "window/qstring_conversion.h"
#include "window/zb_mirror.h"

namespace {

constexpr auto kMessageInterval = std::chrono::milliseconds(50);

}  // namespace

void TZB_Mirror::StartReportLoop() {
  logChanged_ = false;
  while (reportLoopActive_) PumpReports();
}

void TZB_Mirror::PumpReports() {
  ServeStopSignals();
  ServeCloseRequest();
  controller_.Pump();

  pumpNow_ = std::chrono::steady_clock::now();
  if (pumpNow_ - lastPumpTime_ < kMessageInterval) return;
  if (logChanged_) {
    logChanged_ = false;
    RefreshLogView();
  }
  RefreshJobProgress();
  QCoreApplication::processEvents();
  // The next interval counts from the end of this turn.
  pumpNow_ = std::chrono::steady_clock::now();
  lastPumpTime_ = pumpNow_;
}

void TZB_Mirror::LogLineAdded(const QORLogLineReport& line) {
  NoteErrorLine(line);
  logChanged_ = true;
  NoteJobProgress();
}

void TZB_Mirror::CurrentItemChanged(std::u16string_view item) {
  const QString text = QORToQString(item);
  // Painted with the window's next turn, at most 0.05 s later: a paint of its
  // own for every item would cost more than the item's copy.
  if (text != currentItemLabel_->text()) currentItemLabel_->setText(text);
}

void TZB_Mirror::CompareHeldChanged(bool /*held*/) { UpdateWindowState(); }

void TZB_Mirror::RunningChanged(bool running) {
  // The last positions of an ending job show before its end.
  MovePendingBars();
  if (running) JobStarted();
  if (!running) CloseDeletionQuestion();
  UpdateWindowState();
  if (!running) JobEnded();
}

void TZB_Mirror::ProgressMoved(ReportType bar, double fraction) {
  SetBarFraction(bar == ReportOverallProgress ? *overallBar_ : *itemBar_, fraction);
}

void TZB_Mirror::CopyPlanned(std::uint64_t files, std::uint64_t bytes) {
  statusLine_.Plan(files, bytes, controller_.Tally(), std::chrono::steady_clock::now());
  NoteJobProgress();
}

void TZB_Mirror::JobOver(const QORJobOutcome& /*outcome*/) {
  // A cancelled or failed job's closing lines come after its end.
  ShowStatus();
}

void TZB_Mirror::SetBarFraction(QProgressBar& bar, double fraction) {
  const std::optional<int> position = QORProgressPosition(bar.maximum(), fraction);
  if (!position) return;
  // QProgressBar::setValue measures the bar's text to learn whether it moved
  // visibly, which for a file's progress would be twice per file: while a job
  // runs, the bar moves once per event turn, to the last position reported.
  if (controller_.JobRunning()) {
    (&bar == overallBar_ ? pendingOverallPosition_ : pendingItemPosition_) = *position;
    jobProgressChanged_ = true;
  } else {
    MoveBar(bar, *position);
  }
}

void TZB_Mirror::MoveBar(QProgressBar& bar, int position) {
  if (position == bar.value()) return;
  // setValue would repaint at once; painting waits for the event turn, like
  // every other update of the window.
  bar.setUpdatesEnabled(false);
  bar.setValue(position);
  bar.setUpdatesEnabled(true);
}

void TZB_Mirror::MovePendingBars() {
  if (pendingOverallPosition_) MoveBar(*overallBar_, *pendingOverallPosition_);
  if (pendingItemPosition_) MoveBar(*itemBar_, *pendingItemPosition_);
  pendingOverallPosition_.reset();
  pendingItemPosition_.reset();
}
