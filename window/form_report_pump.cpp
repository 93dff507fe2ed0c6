// The report loop: the window thread's life from the end of start-up to the
// close, one report per pass, the window's events at most every 0.05 s.
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <thread>

#include "core/tagged_record.h"
#include "engine/protocol.h"
#include "window/command_line.h"
#include "window/elided_label.h"
#include "window/progress_position.h"
#include "window/qstring_conversion.h"
#include "window/zb_mirror.h"

namespace {

constexpr auto kMessageInterval = std::chrono::milliseconds(50);
constexpr auto kIdleSleep = std::chrono::milliseconds(1);

}  // namespace

void TZB_Mirror::StartReportLoop() {
  LogChanged = false;
  if (CommandLineMode != kQORInteractive) {
    PostPrivateMessage(WM_COMMAND_LINE_RUN);
  }
  while (ReportLoopActive) PumpReports();
}

void TZB_Mirror::PumpReports() {
  ServeStopSignals();
  if (QORChannelData* const report = Reports.Take()) {
    ApplyReport(report->Type, report->Data.get(), report->Length);
    Reports.MarkConsumed(report);
  } else {
    std::this_thread::sleep_for(kIdleSleep);
  }

  PumpNow = std::chrono::steady_clock::now();
  if (PumpNow - LastPumpTime < kMessageInterval) return;
  if (LogChanged) {
    LogChanged = false;
    RefreshLogView();
  }
  RefreshJobProgress();
  QCoreApplication::processEvents();
  // The next interval counts from the end of this turn.
  PumpNow = std::chrono::steady_clock::now();
  LastPumpTime = PumpNow;
}

void TZB_Mirror::ApplyReport(std::int32_t type, const std::uint8_t* payload, std::int32_t length) {
  QOROptTiny record;
  record.LoadFrom(payload, length);
  const QOROptTinyItem* const first = record.Find(0);
  switch (type) {
    case ReportLogLine:
      if (const QOROptTinyItem* const color = record.Find(LogLineColour);
          first != nullptr && color != nullptr) {
        const std::u16string text = first->GetWideString();
        const QOROptTinyItem* const bytes = record.Find(LogLineBytes);
        JobTally.Count(text, color->GetInt32(), bytes != nullptr ? bytes->GetUInt64() : 0);
        AddLogLine(text, color->GetInt32());
        LogChanged = true;
        StatusLine.Note(text, color->GetInt32());
        NoteJobProgress();
      }
      break;
    case ReportCurrentItem:
      if (first != nullptr) {
        const QString item = QORToQString(first->GetWideString());
        // Painted with the window's next turn, at most 0.05 s later: a paint
        // of its own for every item would cost more than the item's copy.
        if (item != TntLabelFileName->text()) TntLabelFileName->setText(item);
      }
      break;
    case ReportCompareHeld:
      if (first != nullptr) {
        CompareResultHeld = first->GetByte() != 0;
        UpdateWindowState();
      }
      break;
    case ReportRunning:
      if (first != nullptr) {
        // The last positions of an ending job show before its end.
        MovePendingBars();
        JobRunning = first->GetByte() != 0;
        if (JobRunning) {
          JobTally.Begin(std::chrono::steady_clock::now());
          JobStarted();
        }
        UpdateWindowState();
        if (!JobRunning) JobEnded();
      }
      break;
    case ReportOverallProgress:
      if (first != nullptr) SetBarFraction(*ProgressBar1, first->GetDouble());
      break;
    case ReportItemProgress:
      if (first != nullptr) SetBarFraction(*ProgressBar2, first->GetDouble());
      break;
    case ReportCopyPlan:
      if (const QOROptTinyItem* const bytes = record.Find(1);
          first != nullptr && bytes != nullptr) {
        StatusLine.Plan(first->GetUInt64(), bytes->GetUInt64(), JobTally,
                        std::chrono::steady_clock::now());
        NoteJobProgress();
      }
      break;
    default:
      break;
  }
  if (CommandLineMode != kQORInteractive) FollowUnattendedRun(type, record);
}

void TZB_Mirror::SetBarFraction(QProgressBar& bar, double fraction) {
  const std::optional<int> position = QORProgressPosition(bar.maximum(), fraction);
  if (!position) return;
  // QProgressBar::setValue measures the bar's text to learn whether it moved
  // visibly, which for a file's progress would be twice per file: while a job
  // runs, the bar moves once per event turn, to the last position reported.
  if (JobRunning) {
    (&bar == ProgressBar1 ? PendingOverallPosition : PendingItemPosition) = *position;
    JobProgressChanged = true;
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
  if (PendingOverallPosition) MoveBar(*ProgressBar1, *PendingOverallPosition);
  if (PendingItemPosition) MoveBar(*ProgressBar2, *PendingItemPosition);
  PendingOverallPosition.reset();
  PendingItemPosition.reset();
}
