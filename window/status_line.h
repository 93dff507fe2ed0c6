// The status line under the log: one line per job in plain words. While a job
// runs it says what runs on which folders; at its end, what the job did
// (entries copied, deleted, created and failed, the bytes written) and how long
// it took. It also gives the overall bar its text during the copy pass.
#pragma once

#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string_view>

#include "window/job_tally.h"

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
  // A log line of the worker: the lines of a job's ending tell how it ended.
  void Note(std::u16string_view line, std::int32_t colour);
  // The copy pass announced the files and bytes it is going to write.
  void Plan(std::uint64_t files, std::uint64_t bytes, const QORJobTally& tally,
            Clock::time_point now);
  // The worker reports the job no longer running.
  void End(Clock::time_point now);

  bool Running() const { return running_; }
  const QORJobStart& Current() const { return current_; }
  // The line for the present job: empty before the first one.
  QString Text(const QORJobTally& tally) const;
  // True when the present job failed on anything.
  bool Failed(const QORJobTally& tally) const;
  // The overall bar's format: the copy pass's files and bytes once it has
  // announced them, else the percentage.
  QString OverallBarFormat(const QORJobTally& tally, Clock::time_point now) const;

 private:
  enum class Ending { Finished, Canceled, InternalError };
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
  QString kept_master_;  // the master of the last Compare, whose snapshot later jobs use
  bool begun_ = false;
  bool running_ = false;
  Ending ending_ = Ending::Finished;
  Clock::time_point started_{};
  Clock::time_point ended_{};
  CopyPlan plan_;
};

// "0 bytes", "999 bytes", "1.00 kB", "12.3 MB", "400 MB" (decimal units).
QString QORByteSize(std::uint64_t bytes);
// "0.4 s", "12 s", "2 min 05 s", "1 h 02 min".
QString QORDurationText(std::chrono::steady_clock::duration duration);
// 1234 as "1,234".
QString QORCountText(std::int64_t count);
