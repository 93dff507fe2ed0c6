// The worker thread: takes job requests one at a time from the request channel,
// runs each job to its end and reports on the report channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

#include "engine/job_roots.h"
#include "engine/protocol.h"

class QORChannel;
struct QORChannelData;
struct QORJobState;
struct QORLocalTime;

class ZB_Thread {
 public:
  // Created suspended: nothing runs until Resume.
  ZB_Thread(QORChannel& requestChannel, QORChannel& reportChannel);
  // Joins the thread. Meant for after Alive has dropped to 0 (or before Resume);
  // a thread still running is told to stop and finishes its job first.
  ~ZB_Thread();
  ZB_Thread(const ZB_Thread&) = delete;
  ZB_Thread& operator=(const ZB_Thread&) = delete;

  void Resume();

  // Shared with the window thread; no locks.
  std::atomic<std::uint8_t> Alive{1};
  std::atomic<std::uint8_t> KeepRunning{1};
  std::atomic<std::uint8_t> CancelRequested{0};
  // The answer to a ReportDeletionQuestion, which the worker waits for:
  // kDeletionsAllowed or kDeletionsDeclined; set back to kNoAnswer when asked.
  static constexpr std::uint8_t kNoAnswer = 0;
  static constexpr std::uint8_t kDeletionsAllowed = 1;
  static constexpr std::uint8_t kDeletionsDeclined = 2;
  std::atomic<std::uint8_t> DeletionAnswer{kNoAnswer};

 private:
  using State = QORJobState;  // snapshots, roots, options: the job state kept between requests
  using Job = void (ZB_Thread::*)(const QORChannelData& request);

  void Execute();
  void Dispatch(const QORChannelData& request);
  // Runs a job; a cancellation or any other failure that escapes it ends it
  // with the matching ending, after which the worker takes the next request.
  void RunGuarded(Job job, const QORChannelData& request);
  void EndCanceled();
  void EndInternalError();
  void EndFailedJob(std::u16string_view line, std::int32_t colour, LogLineKind kind);
  void RunReset();

  // The job sequences (jobs.cpp).
  void RunMirrorFull(const QORChannelData& request);
  void RunMirrorAppend(const QORChannelData& request);
  void RunCompare(const QORChannelData& request);
  void RunAfterCompareFull(const QORChannelData& request);
  void RunAfterCompareAppend(const QORChannelData& request);
  void RunSubtract(const QORChannelData& request);
  // Scans, compares and, when asked, removes and copies; shared by the two mirror jobs.
  void RunMirror(const QORChannelData& request, bool full);
  void RunAfterCompare(const QORChannelData& request, bool full);
  // False (after logging why) when the two roots are one directory or lie one
  // inside the other, or when roots cannot have them (another run uses them):
  // the job must not touch either. Otherwise the roots are open and locked,
  // and the mirror's file system is probed (ProbeMirror) before anything else.
  bool TakeRoots(QORJobRoots& roots, QORJobRoots::Use use);
  // Compiles the request's exclusion patterns into the job state; false
  // (after logging the pattern that cannot be parsed) when one is refused:
  // the job must not touch either tree.
  bool TakeExclusions();
  // Makes ready the place where the job keeps the mirror entries it deletes
  // or replaces, once the roots are held; false after the refusal line. A
  // trash inside the mirror is left out of the scans of a job that scans.
  bool TakeKeptVersions(const QORLocalTime& runStart, bool scans);
  // Says how many entries the exclusions left out of the scans, when there
  // are any patterns.
  void SendExcludedCount(std::uint64_t excluded);
  // False (after logging why) when the full mirror would delete more mirror
  // entries than the request's limit allows; checked after the comparison,
  // before anything is deleted or copied.
  bool DeletionsWithinLimit();
  // True when the full mirror may delete what it would: at once below the
  // request's question; otherwise after the question, sent once the scans
  // are done, is answered yes. A no (or the worker told to stop) ends the job
  // with both trees untouched; a cancel ends it as cancelled.
  bool DeletionsConfirmed();
  bool RootsApart();
  // Learns what the mirror's file system keeps (every job that reaches the
  // mirror, once it holds the roots) and the step of time comparisons.
  void ProbeMirror();
  // Scans the master and the mirror, the mirror on a thread of its own beside
  // this one; false (after logging it) when the master root cannot be listed,
  // and then nothing of the mirror scan is kept or said.
  bool ScanBoth();
  void ScanMirror();
  void SendEndReports(std::u16string_view endText);

  QORChannel& requestChannel_;
  QORChannel& reportChannel_;
  std::unique_ptr<State> state_;
  std::thread thread_;
};
