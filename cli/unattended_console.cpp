/*
 * Turns the reports of an unattended run into console text. Error lines and refusals go to one
 * console as single "qormirror: " lines, verbose log lines go to a second output, and on a
 * terminal a one-line progress display is redrawn in place. Any message first erases a shown
 * progress line, so the two never share a line. Progress figures come from the shared tally and
 * from item and bar reports. RunningChanged must report a job as started before any progress or
 * Summary line appears.
 */
#include "cli/unattended_console.h"

#include <algorithm>
#include <string>
#include <utility>

#include "cli/run_record.h"
#include "control/figures_text.h"
#include "control/log_location.h"
#include "control/printable_text.h"

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);  // ten times a second at most
constexpr std::string_view kProgramName = "qormirror: ";
constexpr std::string_view kClearLine = "\r\x1b[K";

// Adds " -" and then each failure followed by ";", dropping the final character: text "x" with
// failures "a" and "b" gives "x - a; b".
std::u16string WithFailures(std::u16string text, const QORLogPlacement& placement) {
  text += u" -";
  for (const std::u16string& failure : placement.Failures) text += u" " + failure + u";";
  text.pop_back();
  return text;
}

const char* EndingText(QORJobEnding ending) {
  return ending == QORJobEnding::InternalError ? "ended by an internal error"
                                               : QORJobEndingName(ending);
}

}  // namespace

QORUnattendedConsole::QORUnattendedConsole(QORConsole console, const QORJobTally& tally,
                                           QOROutputLevel level, QORConsole output)
    : console_(console), tally_(tally), level_(level), output_(output) {}

// Erases a shown progress line first, then writes one whole line with the text made printable in
// UTF-8.
void QORUnattendedConsole::Say(std::u16string_view text) {
  ClearProgress();
  std::string line(kProgramName);
  line += QORPrintableUtf8(text);
  line += '\n';
  console_.Write(line);
}

void QORUnattendedConsole::ClearProgress() {
  if (!progressShown_) return;
  // A carriage return and erase-to-end-of-line blank the progress line in place, without starting
  // a new line.
  console_.Write(kClearLine);
  progressShown_ = false;
}

void QORUnattendedConsole::DrawProgress() {
  // Nothing is drawn outside a job, off a terminal, or at the quiet level.
  if (!running_ || !console_.IsTerminal() || level_ == QOROutputLevel::Quiet) return;
  figures_.Files = tally_.Copied;
  figures_.Bytes = tally_.Bytes;
  const int percent = QORProgressPercent(figures_);
  const auto now = std::chrono::steady_clock::now();
  // Redrawing is skipped within 100 ms of the last drawing unless the percentage changed, so a
  // change in percent shows at once.
  if (drawnOnce_ && now - lastDraw_ < kRedrawInterval && percent == lastPercent_) return;
  drawnOnce_ = true;
  lastDraw_ = now;
  lastPercent_ = percent;
  std::string line(kClearLine);
  line += QORProgressLine(figures_, console_.Columns());
  console_.Write(line);
  progressShown_ = true;
}

void QORUnattendedConsole::Refused(std::u16string_view reason) { Say(reason); }

void QORUnattendedConsole::LogLineAdded(const QORLogLineReport& line) {
  // Error lines, and a refusal by the worker, which is red as well.
  if (line.Colour == LogRed) {
    // Red lines reach the console at every output level; at the verbose level, other non-empty
    // lines go to the second output instead.
    Say(line.Text);
  } else if (level_ == QOROutputLevel::Verbose && !line.Text.empty()) {
    ClearProgress();
    output_.Write(QORPrintableUtf8(line.Text) + '\n');
  }
  DrawProgress();
}

void QORUnattendedConsole::CurrentItemChanged(std::u16string_view item) {
  if (!console_.IsTerminal()) return;  // only drawn there
  figures_.Item = item;
  // A new item starts its own byte counts from zero.
  figures_.ItemBytes = 0;
  figures_.ItemSize = 0;
  DrawProgress();
}

void QORUnattendedConsole::ItemBytesMoved(std::uint64_t done, std::uint64_t size) {
  figures_.ItemBytes = done;
  figures_.ItemSize = size;
  DrawProgress();
}

void QORUnattendedConsole::RunningChanged(bool running) {
  running_ = running;
  // Once a job ends, running_ stays false, so later reports draw nothing.
  if (!running) return;
  jobStarted_ = true;
  figures_ = QORProgressFigures{};
  DrawProgress();
}

void QORUnattendedConsole::ProgressMoved(ReportType bar, double fraction) {
  // The end of a job puts the bars back to 0; the line keeps the highest value.
  if (bar == ReportOverallProgress) figures_.Fraction = std::max(figures_.Fraction, fraction);
  DrawProgress();
}

void QORUnattendedConsole::CopyPlanned(std::uint64_t files, std::uint64_t bytes) {
  figures_.PlannedFiles = static_cast<std::int64_t>(files);
  figures_.PlannedBytes = bytes;
  DrawProgress();
}

void QORUnattendedConsole::LogPlaced(const QORLogPlacement& placement) {
  if (placement.WrittenTo.empty()) {
    // A log that could be written nowhere is reported even at the quiet level; failures of a log
    // that was written are reported only when not quiet.
    Say(WithFailures(u"the log could not be written", placement));
  } else if (!placement.Failures.empty() && level_ != QOROutputLevel::Quiet) {
    Say(WithFailures(u"the log is in " + placement.WrittenTo, placement));
  }
}

void QORUnattendedConsole::StoppedBeforeJob() { Say(u"cancelled before the job started"); }

void QORUnattendedConsole::Summary(QORJobEnding ending, std::chrono::steady_clock::time_point now) {
  if (!jobStarted_) return;
  const bool onTerminal = console_.IsTerminal() && level_ != QOROutputLevel::Quiet;
  // Off a terminal or at the quiet level, only a cancelled job gets a summary line.
  if (!onTerminal && ending != QORJobEnding::Canceled) return;
  ClearProgress();
  // Appended piece by piece: text + std::string temporaries trip GCC 12's
  // -Wrestrict at -O3.
  std::string line(kProgramName);
  line += EndingText(ending);
  // Yields, for example, "qormirror: <ending>: copied <n>, deleted <n>, created <n>, errors <n>,
  // <bytes> in <time>".
  for (const auto& [label, figure] : {std::pair{": copied ", QORCountText(tally_.Copied)},
                                      std::pair{", deleted ", QORCountText(tally_.Deleted)},
                                      std::pair{", created ", QORCountText(tally_.Created)},
                                      std::pair{", errors ", QORCountText(tally_.Failed)},
                                      std::pair{", ", QORByteSizeText(tally_.Bytes)},
                                      std::pair{" in ", QORDurationText(now - tally_.Started)}}) {
    line += label;
    line += figure;
  }
  line += '\n';
  console_.Write(line);
}
