/*
 * Runs the worker loop on its own thread: Execute polls the request channel, hands each request to
 * Dispatch, marks it consumed, and repeats until KeepRunning drops to 0, then clears Alive. Most
 * jobs run under RunGuarded, so a cancel or any thrown failure ends through EndFailedJob.
 * EndFailedJob resets the window's flags, progress and current item, logs the reason and clears
 * the job state's trees. The job state is built with the report channel and the CancelRequested
 * flag.
 */
#include "engine/worker.h"

#include <chrono>

#include "core/channel.h"
#include "engine/job_state.h"

ZB_Thread::ZB_Thread(QORChannel& requestChannel, QORChannel& reportChannel)
    : requestChannel_(requestChannel),
      reportChannel_(reportChannel),
      state_(std::make_unique<State>(reportChannel, CancelRequested)) {}

ZB_Thread::~ZB_Thread() {
  // The loop ends between requests; a thread that is still running finishes
  // its job first.
  KeepRunning.store(0, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

void ZB_Thread::Resume() {
  // A second call while a thread is still held starts no other thread.
  if (!thread_.joinable()) thread_ = std::thread(&ZB_Thread::Execute, this);
}

void ZB_Thread::Execute() {
  while (KeepRunning.load(std::memory_order_acquire) != 0) {
    QORChannelData* const request = requestChannel_.Take();
    if (request == nullptr) {
      // An empty channel is polled again after 1 ms, so an idle worker sees a stop within about
      // that time.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    Dispatch(*request);
    // Marked consumed only after the job returns, failed or cancelled ones too, because RunGuarded
    // catches everything.
    requestChannel_.MarkConsumed(request);
  }
  Alive.store(0, std::memory_order_release);
}

void ZB_Thread::Dispatch(const QORChannelData& request) {
  switch (request.Type) {
    case JobMirrorFull:
      return RunGuarded(&ZB_Thread::RunMirrorFull, request);
    case JobMirrorAppend:
      return RunGuarded(&ZB_Thread::RunMirrorAppend, request);
    case JobCompare:
      return RunGuarded(&ZB_Thread::RunCompare, request);
    case JobReset:
      return RunReset();
    case JobAfterCompareFull:
      return RunGuarded(&ZB_Thread::RunAfterCompareFull, request);
    case JobAfterCompareAppend:
      return RunGuarded(&ZB_Thread::RunAfterCompareAppend, request);
    case JobSubtract:
      return RunGuarded(&ZB_Thread::RunSubtract, request);
    default:
      return;  // unknown requests are consumed without effect
  }
}

void ZB_Thread::RunGuarded(Job job, const QORChannelData& request) {
  try {
    (this->*job)(request);
  } catch (const QORUserCancel&) {
    EndCanceled();
  } catch (...) {
    EndInternalError();
  }
}

void ZB_Thread::RunReset() { state_->Reporter.SendFlag(ReportCompareHeld, false); }

void ZB_Thread::EndCanceled() {
  // Cleared before the ending so that the request taken next does not see the old cancel.
  CancelRequested.store(0, std::memory_order_release);
  EndFailedJob(u"Process canceled", LogGrey, LineJobCanceled);
}

void ZB_Thread::EndInternalError() { EndFailedJob(u"Internal Error", LogRed, LineInternalError); }

// The endings send whatever the cancel flag holds: they cannot be cancelled.
void ZB_Thread::EndFailedJob(std::u16string_view line, std::int32_t colour, LogLineKind kind) {
  QORReporter& reporter = state_->Reporter;
  reporter.SendFlag(ReportRunning, false);
  reporter.SendFlag(ReportCompareHeld, false);
  reporter.PostProgress(ReportOverallProgress, 0);
  reporter.PostProgress(ReportItemProgress, 0);
  reporter.PostCurrentItem(u"");
  reporter.PostLogLine(line, colour, kind);
  reporter.PostLogLine(u"", LogWhite);
  state_->ClearTrees();
}
