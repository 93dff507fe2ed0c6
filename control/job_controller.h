// The home of the jobs, without any window: it owns the two channels, the
// worker thread and the log. Requests go out through it; the worker's
// reports come back through Pump, each decoded once into a typed report that
// goes to every listener (the window, the console of an unattended run),
// while the controller keeps the log, the job's tally and how it ended.
//
// Everything here runs on the thread that owns the controller; only the
// worker runs beside it, and the two share nothing but the channels and the
// worker's flags.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "control/job_report.h"
#include "control/job_tally.h"
#include "core/channel.h"
#include "core/log_store.h"
#include "engine/protocol.h"

class ZB_Thread;

class QORJobController {
 public:
  // Starts the worker, which waits for requests.
  QORJobController();
  // The worker finishes the job it runs, if any, and goes (see StopWorker).
  ~QORJobController();
  QORJobController(const QORJobController&) = delete;
  QORJobController& operator=(const QORJobController&) = delete;

  // The listener is told of every report from now on, after the controller
  // has taken it in; it must stay until it is removed or the controller goes.
  void AddListener(QORJobListener& listener);
  void RemoveListener(QORJobListener& listener);

  // Requests run one after the other in the order they were sent.
  void SendJob(JobType type, const QORJobRequest& request);
  void SendReset();
  // Asks the running job to stop at its next report. A request made before a
  // job's first report is dropped with it, as every change of the running
  // state starts afresh: ask again while the job is on its way.
  void Cancel();

  // One pass of a report loop: the oldest report, when one waits, is taken
  // in and handed on; otherwise the pass sleeps a millisecond. True when a
  // report was handled.
  bool Pump();
  // The answer to a job's question before it deletes (a listener's
  // DeletionQuestionAsked): yes lets it go on, no ends it with both trees
  // untouched. Whoever answers, from the thread that owns the controller,
  // never waits for the job.
  void AnswerDeletionQuestion(bool deletionsAllowed);
  // Takes in one report as Pump does: type and payload as the worker posted
  // them. A report without its fields changes nothing.
  void ApplyReport(std::int32_t type, const std::uint8_t* payload, std::int32_t length);

  // A line of the controller's owner (a refusal of the checks before a job),
  // added to the log and handed on like the worker's lines.
  void AddLogLine(std::u16string_view text, std::int32_t colour);
  void ClearLog();
  const QORListItems& Log() const { return log_; }

  // The last value of ReportRunning and ReportCompareHeld.
  bool JobRunning() const { return running_; }
  bool CompareHeld() const { return compareHeld_; }
  // Whether the running or last job, a compare that ran its comparison,
  // found master and mirror different.
  bool TreesDiffer() const { return treesDiffer_; }
  // What the running or last job did, and how it ended so far.
  const QORJobTally& Tally() const { return tally_; }
  QORJobEnding Ending() const { return ending_; }
  // True from the moment a job's request is sent until its last report.
  bool JobPending() const { return jobsSent_ > jobsOver_; }

  // Ends the worker: it finishes the job it runs but starts no request that
  // is still queued. whileWaiting runs between the waits (the window lets
  // its events be handled there).
  void StopWorker(const std::function<void()>& whileWaiting);

 private:
  friend class QORJobControllerTestAccess;

  // Where the controller is in a job's reports.
  enum class Phase {
    Idle,
    Running,  // between ReportRunning 1 and 0
    Closing,  // a cancelled or failed job: its closing lines follow ReportRunning 0
  };

  void TakeLogLine(const QORLogLineReport& line);
  void TakeRunning(bool running);
  void EndJob();
  template <class Call>
  void Tell(const Call& call);

  QORChannel requests_;
  QORChannel reports_;
  QORListItems log_;
  QORJobTally tally_;
  std::vector<QORJobListener*> listeners_;
  bool running_ = false;
  bool compareHeld_ = false;
  bool treesDiffer_ = false;
  Phase phase_ = Phase::Idle;
  QORJobEnding ending_ = QORJobEnding::Finished;
  bool lastLineBlank_ = false;
  std::int64_t jobsSent_ = 0;
  std::int64_t jobsOver_ = 0;
  // Last, so that it goes first: the worker uses the channels until it is gone.
  std::unique_ptr<ZB_Thread> worker_;
};
