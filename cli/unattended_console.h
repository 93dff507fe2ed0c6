// What an unattended run tells the one who started it, beside its log file:
// each refusal and each error line on standard error as one plain UTF-8 line
// (written printable: no name can break it), and on a terminal a progress
// line redrawn in place at most ten times a second and a closing summary.
// It follows the job as a listener of the controller.
#pragma once

#include <chrono>
#include <string_view>

#include "cli/progress_line.h"
#include "control/job_report.h"
#include "platform/console.h"

struct QORLogPlacement;

class QORUnattendedConsole final : public QORJobListener {
 public:
  // tally: the controller's count of the running job.
  QORUnattendedConsole(QORConsole console, const QORJobTally& tally);

  // The run is refused before any job: the reason goes out as it is.
  void Refused(std::u16string_view reason);
  // Says where the log went when that is not the usual place, or that it
  // could not be written anywhere.
  void LogPlaced(const QORLogPlacement& placement);
  // The summary line, on a terminal and after a job that started.
  void Summary(QORJobEnding ending, std::chrono::steady_clock::time_point now);

  void LogLineAdded(const QORLogLineReport& line) override;
  void CurrentItemChanged(std::u16string_view item) override;
  void RunningChanged(bool running) override;
  void ProgressMoved(ReportType bar, double fraction) override;
  void CopyPlanned(std::uint64_t files, std::uint64_t bytes) override;

 private:
  // One line with the program's name in front, the progress line cleared first.
  void Say(std::u16string_view text);
  void ClearProgress();
  // Redraws the progress line while a job runs, at most ten times a second.
  void DrawProgress();

  QORConsole console_;
  const QORJobTally& tally_;
  bool running_ = false;
  bool jobStarted_ = false;
  QORProgressFigures figures_;
  bool progressShown_ = false;
  bool drawnOnce_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};
