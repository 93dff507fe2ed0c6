// What an unattended run tells the one who started it, beside its log file:
// each refusal and each error line on standard error as one plain UTF-8 line,
// on a terminal a progress line redrawn in place and a closing summary, and
// the exit code. It follows the job through the reports the window applies.
//
// The end of a job: a job that ends normally sends its end text and a blank
// line, then ReportRunning 0. A cancelled job, or one that failed inside,
// sends ReportRunning 0 first and its closing line ("Process canceled" or
// "Internal Error") and a blank line after it; the run waits for that blank
// line, so the log says why the job stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "window/console.h"
#include "window/job_tally.h"

class QOROptTiny;
struct QORLogPlacement;

inline constexpr int kQORExitFinished = 0;  // no error line
inline constexpr int kQORExitErrors = 1;    // error lines, or no log file could be written
inline constexpr int kQORExitRefused = 2;   // refused, or the command line was not understood
inline constexpr int kQORExitStopped = 3;   // cancelled by a signal, or an internal error

// The figures of the progress line.
struct QORProgressFigures {
  double Fraction = 0;             // of the whole job, 0 to 1
  std::int64_t Files = 0;          // copied so far
  std::int64_t PlannedFiles = -1;  // what the copy pass will copy; -1 until it says
  std::uint64_t Bytes = 0;
  std::uint64_t PlannedBytes = 0;
  std::u16string Item;  // the current item
};

// " 42% | 12/340 files, 3.1 MB/1.2 GB | /current/item" in at most columns - 1
// columns (the last column would wrap on some terminals), the item elided in
// the middle to fit.
std::string QORProgressLine(const QORProgressFigures& figures, int columns);
// "512 B", "3.1 MB", "1.2 GB": decimal units, one decimal.
std::string QORByteCountText(std::uint64_t bytes);

class QORUnattendedConsole {
 public:
  explicit QORUnattendedConsole(QORConsole console);

  // The run is refused before any job: the reason goes out as it is.
  void Refused(std::u16string_view reason);
  void JobSent();
  bool HasSentJob() const { return job_sent_; }
  // A stop signal came before the job started.
  void StoppedBeforeJob();
  // One report as the window has applied it; tally is the job's count after it.
  // True once the job's last report has arrived: the run can end.
  bool Follow(std::int32_t type, const QOROptTiny& record, const QORJobTally& tally,
              std::chrono::steady_clock::time_point now);
  // Says where the log went when that is not the usual place, or that it
  // could not be written anywhere.
  void LogPlaced(const QORLogPlacement& placement);
  // The summary line, on a terminal and after a job.
  void Finish(const QORJobTally& tally, std::chrono::steady_clock::time_point now);

  bool Over() const { return phase_ == Phase::Over; }
  int ExitCode() const;

 private:
  enum class Phase { BeforeJob, Running, Closing, Over };

  // One line with the program's name in front, the progress line cleared first.
  void Say(std::u16string_view text);
  void ClearProgress();
  void DrawProgress(std::chrono::steady_clock::time_point now);

  QORConsole console_;
  Phase phase_ = Phase::BeforeJob;
  bool job_sent_ = false;
  bool job_started_ = false;
  bool refused_ = false;
  bool stopped_ = false;         // a signal before the job, or "Process canceled"
  bool internal_error_ = false;  // "Internal Error" as the closing line
  bool log_failed_ = false;
  std::int64_t error_lines_ = 0;
  bool last_line_blank_ = false;
  QORProgressFigures figures_;
  bool progress_shown_ = false;
  bool drawn_once_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
};
