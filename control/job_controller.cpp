/*
 * Drives a worker thread through a request channel and a report channel. SendJob queues a request,
 * and Pump takes one report per call and hands it to ApplyReport, which decodes the tagged record
 * into controller state and listener calls. Log lines pass through TakeLogLine, which keeps the
 * log, the tally and the ending. TakeRunning and a closing blank line move the phase from Idle to
 * Running, possibly Closing, and back to Idle, where EndJob tells JobOver. Cancel and deletion
 * answers reach the worker through its atomics.
 */
#include "control/job_controller.h"

#include <algorithm>
#include <string>
#include <thread>

#include "control/log_colors.h"
#include "core/tagged_record.h"
#include "engine/worker.h"

namespace {

constexpr auto kIdleSleep = std::chrono::milliseconds(1);

}  // namespace

// The worker gets both channels and is resumed here, before any request is sent.
QORJobController::QORJobController() : worker_(std::make_unique<ZB_Thread>(requests_, reports_)) {
  worker_->Resume();
}

QORJobController::~QORJobController() = default;

// Only a pointer is kept: a listener must outlive the controller's reports or be removed first.
void QORJobController::AddListener(QORJobListener& listener) { listeners_.push_back(&listener); }

void QORJobController::RemoveListener(QORJobListener& listener) {
  // std::erase drops every copy of the pointer, so one removal undoes repeated adds.
  std::erase(listeners_, &listener);
}

template <class Call>
void QORJobController::Tell(const Call& call) {
  for (QORJobListener* const listener : listeners_) call(*listener);
}

void QORJobController::SendJob(JobType type, const QORJobRequest& request) {
  SendJobRequest(requests_, type, request);
  // jobsSent_ counts sends here; EndJob counts the ends in jobsOver_.
  ++jobsSent_;
}

void QORJobController::SendReset() { SendResetRequest(requests_); }

void QORJobController::Cancel() {
  // Does nothing once StopWorker has released the worker. The flag is cleared again by the next
  // ReportRunning or ReportCompareHeld, which is why a caller may need to repeat it.
  if (worker_) worker_->CancelRequested.store(1);
}

void QORJobController::AnswerDeletionQuestion(bool deletionsAllowed) {
  if (worker_) {
    worker_->DeletionAnswer.store(deletionsAllowed ? ZB_Thread::kDeletionsAllowed
                                                   : ZB_Thread::kDeletionsDeclined);
  }
}

bool QORJobController::Pump() {
  // At most one report per call. It is marked consumed only after ApplyReport has read its
  // payload, and the return value says whether one was applied.
  QORChannelData* const report = reports_.Take();
  if (report == nullptr) {
    std::this_thread::sleep_for(kIdleSleep);
    return false;
  }
  ApplyReport(report->Type, report->Data.get(), report->Length);
  reports_.MarkConsumed(report);
  return true;
}

void QORJobController::ApplyReport(std::int32_t type, const std::uint8_t* payload,
                                   std::int32_t length) {
  QOROptTiny record;
  record.LoadFrom(payload, length);
  const QOROptTinyItem* const first = record.Find(0);
  // Field 0 carries the main value of every report type; a record without it is dropped.
  if (first == nullptr) return;
  switch (type) {
    case ReportLogLine: {
      const QOROptTinyItem* const colour = record.Find(LogLineColour);
      if (colour == nullptr) return;
      std::u16string text = first->GetWideString();
      // The system's reason follows the path in brackets: "... - /backup/x (No space left on
      // device)".
      if (const QOROptTinyItem* const reason = record.Find(LogLineReason)) {
        text += u" (";
        text += reason->GetWideString();
        text += u')';
      }
      const QOROptTinyItem* const bytes = record.Find(LogLineBytes);
      const QOROptTinyItem* const refusal = record.Find(LogLineRefusal);
      const QOROptTinyItem* const kind = record.Find(LogLineKindField);
      // Absent fields fall back to LineOther, 0 bytes and no refusal. A log line without a colour
      // was already dropped.
      TakeLogLine(QORLogLineReport{
          .Text = text,
          .Colour = colour->GetInt32(),
          .Kind = kind != nullptr ? static_cast<LogLineKind>(kind->GetInt32()) : LineOther,
          .Bytes = bytes != nullptr ? bytes->GetUInt64() : 0,
          .Refusal = refusal != nullptr && refusal->GetByte() != 0,
      });
      return;
    }
    case ReportCurrentItem: {
      const std::u16string item = first->GetWideString();
      Tell([&](QORJobListener& listener) { listener.CurrentItemChanged(item); });
      return;
    }
    case ReportCompareHeld:
      // Every change of the window's state drops a cancel asked for before it.
      if (worker_) worker_->CancelRequested.store(0);
      compareHeld_ = first->GetByte() != 0;
      Tell([&](QORJobListener& listener) { listener.CompareHeldChanged(compareHeld_); });
      return;
    case ReportRunning:
      if (worker_) worker_->CancelRequested.store(0);
      TakeRunning(first->GetByte() != 0);
      return;
    case ReportOverallProgress:
    case ReportItemProgress: {
      const double fraction = first->GetDouble();
      // The report type itself names the bar, so listeners tell overall progress from item
      // progress.
      const auto bar = static_cast<ReportType>(type);
      Tell([&](QORJobListener& listener) { listener.ProgressMoved(bar, fraction); });
      const QOROptTinyItem* const done = record.Find(1);
      const QOROptTinyItem* const size = record.Find(2);
      // Byte figures go out only for the item bar, and only when both fields came.
      if (bar == ReportItemProgress && done != nullptr && size != nullptr) {
        const std::uint64_t doneBytes = done->GetUInt64();
        const std::uint64_t sizeBytes = size->GetUInt64();
        Tell([&](QORJobListener& listener) { listener.ItemBytesMoved(doneBytes, sizeBytes); });
      }
      return;
    }
    case ReportTreesDiffer:
      treesDiffer_ = first->GetByte() != 0;
      return;
    case ReportDeletionQuestion: {
      const QOROptTinyItem* const bytes = record.Find(1);
      const QOROptTinyItem* const mirrorEntries = record.Find(2);
      // A deletion question needs all three figures: entries in field 0, bytes in field 1, mirror
      // entries in field 2.
      if (bytes == nullptr || mirrorEntries == nullptr) return;
      const std::uint64_t entries = first->GetUInt64();
      Tell([&](QORJobListener& listener) {
        listener.DeletionQuestionAsked(entries, bytes->GetUInt64(), mirrorEntries->GetUInt64());
      });
      return;
    }
    case ReportCopyPlan:
      if (const QOROptTinyItem* const bytes = record.Find(1)) {
        // A copy plan carries the file count in field 0 and the bytes in field 1.
        const std::uint64_t files = first->GetUInt64();
        const std::uint64_t planned = bytes->GetUInt64();
        Tell([&](QORJobListener& listener) { listener.CopyPlanned(files, planned); });
      }
      return;
    default:
      return;
  }
}

void QORJobController::AddLogLine(std::u16string_view text, std::int32_t colour) {
  // Lines added here go the same way as the worker's: into the log, the tally and to the
  // listeners.
  TakeLogLine(QORLogLineReport{.Text = text, .Colour = colour});
}

void QORJobController::ClearLog() { log_.ClearLines(); }

void QORJobController::TakeLogLine(const QORLogLineReport& line) {
  log_.AddLine(line.Text, QORLogColor(line.Colour));
  tally_.Count(line.Kind, line.Colour, line.Refusal, line.Bytes);
  // The ending changes only while a job runs or closes. Lines logged while idle, such as a run
  // header, count in the tally only. Among these kinds, the last line seen sets the ending.
  if (phase_ != Phase::Idle) {
    if (line.Refusal) ending_ = QORJobEnding::Refused;
    if (line.Kind == LineJobCanceled) ending_ = QORJobEnding::Canceled;
    if (line.Kind == LineInternalError) ending_ = QORJobEnding::InternalError;
  }
  lastLineBlank_ = line.Colour == LogWhite && line.Text.empty();
  Tell([&](QORJobListener& listener) { listener.LogLineAdded(line); });
  // A cancelled or failed job ends with a blank line after its closing line.
  if (phase_ == Phase::Closing && lastLineBlank_) EndJob();
}

void QORJobController::TakeRunning(bool running) {
  running_ = running;
  if (running) {
    // Each start resets the tally's clock, the trees-differ flag and the ending. A job whose lines
    // name no refusal, cancel or internal error therefore ends as Finished.
    tally_.Begin(std::chrono::steady_clock::now());
    treesDiffer_ = false;
    phase_ = Phase::Running;
    ending_ = QORJobEnding::Finished;
    lastLineBlank_ = false;
  }
  Tell([&](QORJobListener& listener) { listener.RunningChanged(running); });
  // A start report, or a stop report outside Running, ends here. A stop after a blank line ends
  // the job now; otherwise Closing waits for the blank line in TakeLogLine.
  if (running || phase_ != Phase::Running) return;
  // After a normal end the blank line came last; otherwise the closing lines follow.
  if (lastLineBlank_) {
    EndJob();
  } else {
    phase_ = Phase::Closing;
  }
}

void QORJobController::EndJob() {
  phase_ = Phase::Idle;
  ++jobsOver_;
  // The outcome holds the tally as it stands at the job's end.
  const QORJobOutcome outcome{.Ending = ending_, .Tally = tally_};
  Tell([&](QORJobListener& listener) { listener.JobOver(outcome); });
}

void QORJobController::StopWorker(const std::function<void()>& whileWaiting) {
  if (!worker_) return;
  // whileWaiting runs between 1 ms sleeps so the caller can keep working. The reset then turns
  // Cancel and AnswerDeletionQuestion into no-ops.
  worker_->KeepRunning.store(0);
  while (worker_->Alive.load() != 0) {
    whileWaiting();
    std::this_thread::sleep_for(kIdleSleep);
  }
  worker_.reset();
}
