// The status line under the log: one line per job in plain words. While a job
// runs it says what runs on which folders; at its end, what the job did
// (entries copied, deleted, created and failed, the bytes written) and how long
// it took. It also gives the overall bar its text during the copy pass.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <deque>

#include "control/job_report.h"
#include "control/job_tally.h"

// A job request as the window sent it.
struct QORJobStart {
  std::int32_t Type = -1;  // JobType
  QString Master;          // the checked paths the request carried
  QString Mirror;
  QPointer<QObject> Starter = {};  // the control that started it; the focus returns there
};

class QORStatusLine {
 public:
  using Clock = std::chrono::steady_clock;

  // A request was sent; the worker starts its jobs in the order they were sent.
  void Queue(QORJobStart job);
  // The worker reports the next job running.
  void Begin(Clock::time_point now);
  // The copy pass announced the files and bytes it is going to write.
  void Plan(std::uint64_t files, std::uint64_t bytes, const QORJobTally& tally,
            Clock::time_point now);
  // The worker reports the job no longer running.
  void End(Clock::time_point now);

  bool Running() const { return running_; }
  const QORJobStart& Current() const { return current_; }
  // The line for the present job, which has done what tally counts and has
  // ended as ending says once it no longer runs: empty before the first one.
  QString Text(const QORJobTally& tally, QORJobEnding ending) const;
  // The folders the line names: where the window is narrow, these are
  // shortened before anything else of the line.
  QStringList Folders() const;
  // True when the present job failed on anything, or was refused.
  bool Failed(const QORJobTally& tally, QORJobEnding ending) const;
  // The overall bar's format: the copy pass's files and bytes once it has
  // announced them, else the percentage.
  QString OverallBarFormat(const QORJobTally& tally, Clock::time_point now) const;

 private:
  struct CopyPlan {
    bool Known = false;
    std::uint64_t Files = 0;
    std::uint64_t Bytes = 0;
    std::int64_t CopiedBefore = 0;  // the tally when the plan came
    std::uint64_t BytesBefore = 0;
    Clock::time_point Started{};
  };

  QString Description() const;

  std::deque<QORJobStart> queued_;
  QORJobStart current_;
  QString keptMaster_;  // the master of the last Compare, whose snapshot later jobs use
  bool begun_ = false;
  bool running_ = false;
  Clock::time_point started_{};
  Clock::time_point ended_{};
  CopyPlan plan_;
};
