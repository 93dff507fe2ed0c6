// The reports of the worker as the job controller hands them on: each decoded
// once, typed, to every listener in the order they were added.
#pragma once

#include <cstdint>
#include <string_view>

#include "control/job_tally.h"
#include "engine/protocol.h"

// A line added to the log, by the worker or by the checks before a job.
struct QORLogLineReport {
  std::u16string_view Text;
  std::int32_t Colour = LogWhite;
  LogLineKind Kind = LineOther;
  std::uint64_t Bytes = 0;  // what a copy wrote
  bool Refusal = false;     // the worker refused the job before it touched either tree
};

// How a job ended.
enum class QORJobEnding {
  Finished,       // it ran to its end text
  Refused,        // the worker refused it before it touched either tree
  Canceled,       // "Process canceled"
  InternalError,  // "Internal Error"
};

struct QORJobOutcome {
  QORJobEnding Ending = QORJobEnding::Finished;
  const QORJobTally& Tally;
};

class QORJobListener {
 public:
  virtual ~QORJobListener() = default;

  virtual void LogLineAdded(const QORLogLineReport& /*line*/) {}
  virtual void CurrentItemChanged(std::u16string_view /*item*/) {}
  virtual void CompareHeldChanged(bool /*held*/) {}
  // ReportRunning: a job starts (its tally begins) or no longer runs. A
  // cancelled or failed job stops running before its closing lines.
  virtual void RunningChanged(bool /*running*/) {}
  // bar: ReportOverallProgress or ReportItemProgress.
  virtual void ProgressMoved(ReportType /*bar*/, double /*fraction*/) {}
  // A file being copied: done of its size bytes are written (beside ProgressMoved).
  virtual void ItemBytesMoved(std::uint64_t /*done*/, std::uint64_t /*size*/) {}
  // The copy pass is about to write this many files and links, and bytes.
  virtual void CopyPlanned(std::uint64_t /*files*/, std::uint64_t /*bytes*/) {}
  // A full mirror waits before it deletes entries mirror entries (of
  // mirrorEntries), bytes in their files, until the controller's
  // AnswerDeletionQuestion.
  virtual void DeletionQuestionAsked(std::uint64_t /*entries*/, std::uint64_t /*bytes*/,
                                     std::uint64_t /*mirrorEntries*/) {}
  // The job's last report has arrived, its closing lines included.
  virtual void JobOver(const QORJobOutcome& /*outcome*/) {}

 protected:
  QORJobListener() = default;
  QORJobListener(const QORJobListener&) = default;
  QORJobListener& operator=(const QORJobListener&) = default;
};
