// What an unattended run tells the one who started it, beside its log file:
// each refusal and each error line on standard error as one plain UTF-8 line
// (written printable: no name can break it), and on a terminal a progress
// line redrawn in place at most ten times a second and a closing summary.
// A cancelled run says so on standard error whatever it is. Verbose, every
// other line of the log goes to standard output too; quiet, nothing but
// errors is said. It follows the job as a listener of the controller.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "cli/progress_line.h"
#include "control/job_report.h"
#include "platform/console.h"

struct QORLogPlacement;

class QORUnattendedConsole final : public QORJobListener {
 public:
  // tally: the controller's count of the running job; output: where the
  // lines of a verbose run go (standard output).
  QORUnattendedConsole(QORConsole console, const QORJobTally& tally,
                       QOROutputLevel level = QOROutputLevel::Normal,
                       QORConsole output = QORConsole(1));

  // The run is refused before any job: the reason goes out as it is.
  void Refused(std::u16string_view reason);
  // Says where the log went when that is not the usual place, or that it
  // could not be written anywhere.
  void LogPlaced(const QORLogPlacement& placement);
  // The summary line: on a terminal after a job that started (unless quiet),
  // and for a cancelled run wherever standard error goes.
  void Summary(QORJobEnding ending, std::chrono::steady_clock::time_point now);
  // A stop signal came before the job was sent.
  void StoppedBeforeJob();

  void LogLineAdded(const QORLogLineReport& line) override;
  void CurrentItemChanged(std::u16string_view item) override;
  void RunningChanged(bool running) override;
  void ProgressMoved(ReportType bar, double fraction) override;
  void ItemBytesMoved(std::uint64_t done, std::uint64_t size) override;
  void CopyPlanned(std::uint64_t files, std::uint64_t bytes) override;

 private:
  // One line with the program's name in front, the progress line cleared first.
  void Say(std::u16string_view text);
  void ClearProgress();
  // Redraws the progress line while a job runs, at most ten times a second.
  void DrawProgress();

  QORConsole console_;
  const QORJobTally& tally_;
  const QOROutputLevel level_;
  QORConsole output_;
  bool running_ = false;
  bool jobStarted_ = false;
  QORProgressFigures figures_;
  bool progressShown_ = false;
  bool drawnOnce_ = false;
  int lastPercent_ = -1;  // of the line drawn last: a new percentage is drawn at once
  std::chrono::steady_clock::time_point lastDraw_{};
};
