/*
 * Turns the job's reports into what an unattended run prints and returns. Follow moves a phase
 * from BeforeJob to Running when ReportRunning is nonzero. When ReportRunning falls to zero, it
 * moves to Over if the last log line was blank, and otherwise to Closing, which waits for that
 * blank line. Red log lines are echoed at once through Say, which first clears any progress line
 * drawn in place. On a terminal, Finish prints the summary; ExitCode then ranks the flags that
 * Refused, StoppedBeforeJob, Follow and LogPlaced have gathered.
 */
#include "window/unattended_console.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/tagged_record.h"
#include "engine/protocol.h"
#include "window/log_location.h"
#include "window/printable_text.h"

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);  // ten times a second at most
constexpr std::string_view kProgramName = "qormirror: ";
constexpr std::string_view kClearLine = "\r\x1b[K";
constexpr std::u16string_view kCanceledLine = u"Process canceled";
constexpr char32_t kEllipsis = U'\u2026';
// The ellipsis is counted as one terminal column when room is measured.
constexpr int kEllipsisColumns = 1;

struct CodePoint {
  char32_t Value;
  int Columns;
};

std::vector<CodePoint> CodePointsOf(std::u16string_view text) {
  const std::u16string printable = QORPrintableText(text);
  std::vector<CodePoint> points;
  for (std::size_t i = 0; i < printable.size(); ++i) {
    char32_t value = printable[i];
    // A lead surrogate followed by another unit is joined into one code point, e.g. 0xD83D 0xDE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < printable.size()) {
      value = 0x10000 + ((value - 0xD800) << 10) + (printable[i + 1] - 0xDC00);
      ++i;
    }
    // A control character (a line break in a name) would break the line.
    if (value < 0x20 || value == 0x7F) value = U'?';
    points.push_back({value, QORColumnsOf(value)});
  }
  return points;
}

// Splits code points above 0xFFFF back into surrogate pairs, so the conversion to UTF-8 sees the
// text as UTF-16 again.
std::string Utf8(const std::vector<CodePoint>& points) {
  std::u16string text;
  for (const CodePoint& point : points) {
    if (point.Value >= 0x10000) {
      text.push_back(static_cast<char16_t>(0xD800 + ((point.Value - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((point.Value - 0x10000) & 0x3FF)));
    } else {
      text.push_back(static_cast<char16_t>(point.Value));
    }
  }
  return QORPrintableUtf8(text);
}

// The item in at most columns columns: its head and tail around an ellipsis.
std::string Elided(std::u16string_view item, int columns) {
  std::vector<CodePoint> points = CodePointsOf(item);
  int total = 0;
  for (const CodePoint& point : points) total += point.Columns;
  if (total <= columns) return Utf8(points);
  if (columns < kEllipsisColumns) return {};
  // For 8 one-column points in 5 columns, room is 4, head and tail get 2 each, and "abcdefgh"
  // becomes "ab…gh". Each side takes points only while they fit, so a wide point at the edge is
  // dropped rather than split.
  const int room = columns - kEllipsisColumns;
  int headRoom = room / 2;
  int tailRoom = room - headRoom;
  std::size_t head = 0;
  while (head < points.size() && points[head].Columns <= headRoom)
    headRoom -= points[head++].Columns;
  std::size_t tail = points.size();
  while (tail > head && points[tail - 1].Columns <= tailRoom) tailRoom -= points[--tail].Columns;
  std::vector<CodePoint> shown(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(head));
  shown.push_back({kEllipsis, kEllipsisColumns});
  shown.insert(shown.end(), points.begin() + static_cast<std::ptrdiff_t>(tail), points.end());
  return Utf8(shown);
}

std::string Seconds(double seconds) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f s", seconds);
  return text.data();
}

}  // namespace

std::string QORByteCountText(std::uint64_t bytes) {
  constexpr std::array<const char*, 6> kUnits = {"B", "kB", "MB", "GB", "TB", "PB"};
  // Below 1000 the exact count is shown, e.g. "512 B".
  if (bytes < 1000) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // Dividing once more from 999.95 keeps "%.1f" from rounding up to a four-digit value: 999,960
  // bytes is 999.96 kB and prints as "1.0 MB", not "1000.0 kB". Past PB the value just grows.
  while (value >= 999.95 && unit + 1 < kUnits.size()) {
    value /= 1000;
    ++unit;
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f %s", value, kUnits[unit]);
  return text.data();
}

std::string QORProgressLine(const QORProgressFigures& figures, int columns) {
  // Fraction is clamped and then floored, so 0.425 shows as " 42%" and only a full 1.0 shows 100%.
  const double fraction = std::clamp(figures.Fraction, 0.0, 1.0);
  std::array<char, 8> percent{};
  std::snprintf(percent.data(), percent.size(), "%3d%%",
                static_cast<int>(std::floor(fraction * 100)));
  // Appended piece by piece: text + std::string temporaries trip GCC 12's
  // -Wrestrict at -O3.
  std::string line = percent.data();
  line += " | ";
  line += std::to_string(figures.Files);
  if (figures.PlannedFiles >= 0) {
    line += '/';
    line += std::to_string(figures.PlannedFiles);
  }
  // The plural follows the planned count when there is one: "0/1 file" but "3 files".
  const std::int64_t named = figures.PlannedFiles >= 0 ? figures.PlannedFiles : figures.Files;
  line += named == 1 ? " file, " : " files, ";
  line += QORByteCountText(figures.Bytes);
  if (figures.PlannedFiles >= 0) {
    line += '/';
    line += QORByteCountText(figures.PlannedBytes);
  }
  const int room = columns - 1 - static_cast<int>(line.size());
  // Figures that do not fit are cut to columns - 1 bytes, and to nothing when columns is 1 or
  // less.
  if (room < 0) return line.substr(0, static_cast<std::size_t>(std::max(columns - 1, 0)));
  constexpr std::string_view kSeparator = " | ";
  // The item is added only when more than the separator's three columns remain, so it always gets
  // at least one column.
  if (!figures.Item.empty() && room > static_cast<int>(kSeparator.size())) {
    line += kSeparator;
    line += Elided(figures.Item, room - static_cast<int>(kSeparator.size()));
  }
  return line;
}

QORUnattendedConsole::QORUnattendedConsole(QORConsole console) : console_(console) {}

void QORUnattendedConsole::Say(std::u16string_view text) {
  ClearProgress();
  std::string line(kProgramName);
  line += QORPrintableUtf8(text);
  line += '\n';
  console_.Write(line);
}

void QORUnattendedConsole::ClearProgress() {
  if (!progress_shown_) return;
  console_.Write(kClearLine);
  progress_shown_ = false;
}

void QORUnattendedConsole::DrawProgress(std::chrono::steady_clock::time_point now) {
  if (!console_.IsTerminal()) return;
  // The first draw always happens; later ones are skipped inside 100 ms of the last.
  if (drawn_once_ && now - last_draw_ < kRedrawInterval) return;
  drawn_once_ = true;
  last_draw_ = now;
  // The line is written without a newline, so the next draw or ClearProgress overwrites it in
  // place.
  std::string line(kClearLine);
  line += QORProgressLine(figures_, console_.Columns());
  console_.Write(line);
  progress_shown_ = true;
}

void QORUnattendedConsole::Refused(std::u16string_view reason) {
  refused_ = true;
  phase_ = Phase::Over;
  Say(reason);
}

void QORUnattendedConsole::JobSent() { job_sent_ = true; }

void QORUnattendedConsole::StoppedBeforeJob() {
  stopped_ = true;
  phase_ = Phase::Over;
}

bool QORUnattendedConsole::Follow(std::int32_t type, const QOROptTiny& record,
                                  const QORJobTally& tally,
                                  std::chrono::steady_clock::time_point now) {
  const QOROptTinyItem* const first = record.Find(0);
  // A record without field 0 is ignored, and once Over nothing more is followed.
  if (first == nullptr || phase_ == Phase::Over) return false;
  switch (type) {
    case ReportRunning:
      if (first->GetByte() != 0) {
        phase_ = Phase::Running;
        job_started_ = true;
        last_line_blank_ = false;
        // Each new job starts from fresh figures, with PlannedFiles back at -1.
        figures_ = QORProgressFigures{};
      } else if (phase_ == Phase::Running) {
        // After a normal end the blank line came last; otherwise the closing lines follow.
        phase_ = last_line_blank_ ? Phase::Over : Phase::Closing;
      }
      break;
    case ReportLogLine:
      if (const QOROptTinyItem* const colourField = record.Find(LogLineColour)) {
        // Most lines need no text of their own here: only the closing lines
        // and the error lines are read.
        const std::int32_t colour = colourField->GetInt32();
        // A line counts as blank when it is white and its first field is shorter than 2.
        last_line_blank_ = colour == LogWhite && first->Length < 2;
        if (phase_ == Phase::Closing) {
          if (last_line_blank_) phase_ = Phase::Over;
          // In Closing the lines explain the stop: "Process canceled" marks a cancel, and a red
          // line marks an internal error rather than counting as an error line.
          if (first->GetWideString() == kCanceledLine) stopped_ = true;
          if (colour == LogRed) internal_error_ = true;
        } else if (colour == LogRed) {
          ++error_lines_;
        }
        if (colour == LogRed) Say(first->GetWideString());
      }
      break;
    case ReportCurrentItem:
      if (console_.IsTerminal()) figures_.Item = first->GetWideString();  // only drawn there
      break;
    case ReportOverallProgress:
      // The end of a job puts the bars back to 0; the line keeps the highest value.
      figures_.Fraction = std::max(figures_.Fraction, first->GetDouble());
      break;
    case ReportCopyPlan:
      if (const QOROptTinyItem* const bytes = record.Find(1)) {
        // The plan is taken only when its byte count, field 1, is there too.
        figures_.PlannedFiles = static_cast<std::int64_t>(first->GetUInt64());
        figures_.PlannedBytes = bytes->GetUInt64();
      }
      break;
    default:
      break;
  }
  // The file and byte counts come from the tally, not the reports, so they match what the summary
  // shows.
  if (phase_ == Phase::Running) {
    figures_.Files = tally.Copied;
    figures_.Bytes = tally.Bytes;
    DrawProgress(now);
  }
  return phase_ == Phase::Over;
}

void QORUnattendedConsole::LogPlaced(const QORLogPlacement& placement) {
  if (placement.WrittenTo.empty()) {
    log_failed_ = true;
    std::u16string text = u"the log could not be written -";
    for (const std::u16string& failure : placement.Failures) text += u" " + failure + u";";
    // pop_back removes the last ";" appended after the final failure.
    text.pop_back();
    Say(text);
  } else if (!placement.Failures.empty()) {
    std::u16string text = u"the log is in " + placement.WrittenTo + u" -";
    for (const std::u16string& failure : placement.Failures) text += u" " + failure + u";";
    text.pop_back();
    Say(text);
  }
}

void QORUnattendedConsole::Finish(const QORJobTally& tally,
                                  std::chrono::steady_clock::time_point now) {
  phase_ = Phase::Over;
  // Over is set even when nothing is printed, so a later Follow returns at once.
  if (!console_.IsTerminal() || !job_started_) return;
  ClearProgress();
  // An internal error is named before a cancel when both were seen.
  const char* ending = internal_error_ ? "ended by an internal error"
                       : stopped_      ? "cancelled"
                                       : "finished";
  const double seconds = std::chrono::duration<double>(now - tally.Started).count();
  std::string line(kProgramName);
  line += ending;
  for (const auto& [name, count] :
       {std::pair{": copied ", tally.Copied}, std::pair{", deleted ", tally.Deleted},
        std::pair{", created ", tally.Created}, std::pair{", errors ", error_lines_}}) {
    line += name;
    line += std::to_string(count);
  }
  line += ", ";
  line += QORByteCountText(tally.Bytes);
  line += " in ";
  line += Seconds(seconds);
  line += '\n';
  console_.Write(line);
}

int QORUnattendedConsole::ExitCode() const {
  // The checks run from most to least severe, so a cancelled run with error lines still exits with
  // kQORExitStopped.
  if (stopped_ || internal_error_) return kQORExitStopped;
  if (refused_) return kQORExitRefused;
  if (error_lines_ > 0 || log_failed_) return kQORExitErrors;
  return kQORExitFinished;
}
