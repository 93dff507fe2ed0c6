// What an unattended run says and how it ends: printable texts, the progress
// line and its byte counts, the end of a job told from the order of its
// reports, and where the log goes. The console writes into a real pipe.
#include "window/unattended_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

#include "core/tagged_record.h"
#include "engine/protocol.h"
#include "window/log_location.h"
#include "window/printable_text.h"
#include "window/tests/window_test_support.h"

namespace {

TEST(PrintableText, LoneSurrogatesBecomeEscapesAndPairsStay) {
  const struct {
    std::u16string In;
    std::u16string Text;
    std::string Utf8;
  } kCases[] = {
      {u"plain", u"plain", "plain"},
      {u"caf\xDCE9", u"caf\\xE9", "caf\\xE9"},
      {u"\xDC80\xDCFF", u"\\x80\\xFF", "\\x80\\xFF"},
      {u"\xD800", u"\\uD800", "\\uD800"},
      {u"\xDC7F", u"\\uDC7F", "\\uDC7F"},
      {u"\xDBFF"
       u"a",
       u"\\uDBFFa", "\\uDBFFa"},
      {u"\U0001F600", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\xD83D\xDE00\xDC80", u"\U0001F600\\x80", "\xF0\x9F\x98\x80\\x80"},
      {u"\xE9\x20AC", u"\xE9\x20AC", "\xC3\xA9\xE2\x82\xAC"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(qor_test::Narrow(c.Text));
    EXPECT_EQ(QORPrintableText(c.In), c.Text);
    EXPECT_EQ(QORPrintableUtf8(c.In), c.Utf8);
    EXPECT_EQ(QORHasLoneSurrogate(c.In), c.In != c.Text);
  }
}

TEST(ProgressLine, ByteCountsInDecimalUnits) {
  const struct {
    std::uint64_t Bytes;
    const char* Text;
  } kCases[] = {
      {0, "0 B"},         {999, "999 B"},      {1000, "1.0 kB"},       {999949, "999.9 kB"},
      {999950, "1.0 MB"}, {3000000, "3.0 MB"}, {1500000000, "1.5 GB"}, {UINT64_MAX, "18446.7 PB"},
  };
  for (const auto& c : kCases) EXPECT_EQ(QORByteCountText(c.Bytes), c.Text) << c.Bytes;
}

// The line never takes the terminal's last column; the item gives way first,
// elided in the middle so that both ends of a path stay in sight.
TEST(ProgressLine, FitsTheTerminalWithTheItemElidedInTheMiddle) {
  const std::u16string item = u"/backup/" + std::u16string(200, u'd') + u"/the-file.txt";
  const struct {
    QORProgressFigures Figures;
    int Columns;
    std::string Expected;
  } kCases[] = {
      {{.Fraction = 0.425, .Files = 12, .Bytes = 3100000, .Item = u"/m/a.txt"},
       80,
       " 42% | 12 files, 3.1 MB | /m/a.txt"},
      {{.Fraction = 1, .Files = 1, .PlannedFiles = 1, .Bytes = 10, .PlannedBytes = 10, .Item = u""},
       80,
       "100% | 1/1 file, 10 B/10 B"},
      {{.Fraction = 0.5,
        .Files = 2,
        .PlannedFiles = 340,
        .Bytes = 0,
        .PlannedBytes = 1200000000,
        .Item = item},
       60,
       // All 59 columns: the item's head and tail around an ellipsis.
       " 50% | 2/340 files, 0 B/1.2 GB | /backup/dddd\u2026/the-file.txt"},
      {{.Fraction = 0.5, .Files = 2, .Item = u"/m/caf\xDCE9.txt"},
       80,
       " 50% | 2 files, 0 B | /m/caf\\xE9.txt"},
      {{.Fraction = 0.5, .Files = 2, .Item = u"/m/line\nbreak"},
       80,
       " 50% | 2 files, 0 B | /m/line?break"},
      {{.Fraction = 0.5, .Files = 2, .Item = item}, 20, " 50% | 2 files, 0 B"},
      {{.Fraction = 0.5, .Files = 2, .Item = item}, 10, " 50% | 2 "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Columns);
    const std::string line = QORProgressLine(c.Figures, c.Columns);
    std::size_t columns = 0;
    for (const char byte : line) columns += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    EXPECT_LT(columns, static_cast<std::size_t>(c.Columns)) << line;
    EXPECT_EQ(line, c.Expected);
  }
}

// The console of a run, writing into a pipe: not a terminal.
class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() {
    EXPECT_EQ(pipe2(pipe_.data(), O_CLOEXEC | O_NONBLOCK), 0);
    console_ = std::make_unique<QORUnattendedConsole>(QORConsole(pipe_[1]));
  }
  ~ConsoleTest() override {
    close(pipe_[0]);
    close(pipe_[1]);
  }

  // What the console wrote since the last call.
  std::string Written() {
    std::string text;
    std::array<char, 4096> buffer{};
    for (ssize_t got; (got = read(pipe_[0], buffer.data(), buffer.size())) > 0;) {
      text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return text;
  }

  bool Follow(std::int32_t type, const std::vector<std::uint8_t>& payload) {
    QOROptTiny record;
    record.LoadFrom(payload.data(), static_cast<std::int32_t>(payload.size()));
    return console_->Follow(type, record, tally_, std::chrono::steady_clock::now());
  }

  std::array<int, 2> pipe_{-1, -1};
  std::unique_ptr<QORUnattendedConsole> console_;
  QORJobTally tally_;
};

// One report of a job as the worker sends it.
struct Report {
  std::int32_t Type;
  std::vector<std::uint8_t> Payload;
};

Report Running(bool on) {
  return {ReportRunning, qor_test::ReportPayload({{static_cast<std::uint8_t>(on ? 1 : 0)}})};
}
Report Line(std::u16string_view text, std::int32_t colour) {
  return {ReportLogLine,
          qor_test::ReportPayload({qor_test::TextField(text), qor_test::Int32Field(colour)})};
}
Report Progress(double fraction) {
  return {ReportOverallProgress, qor_test::ReportPayload({qor_test::DoubleField(fraction)})};
}

// The job's end is told by the order of its reports: a normal end sends its
// blank line before ReportRunning 0; a cancelled or failed job after it.
TEST_F(ConsoleTest, TheRunEndsAfterTheJobsLastReportWithItsExitCode) {
  const struct {
    const char* Name;
    std::vector<Report> Reports;
    std::size_t EndsAt;  // index of the report after which the run may end
    int ExitCode;
    std::string Errors;
  } kCases[] = {
      {"a normal end",
       {Running(true), Line(u"File is copied - /r/a", LogGreen), Progress(1),
        Line(u"Mirror (full) finished", LogGrey), Line(u"", LogWhite), Running(false)},
       5,
       0,
       ""},
      {"error lines",
       {Running(true), Line(u"Error writing file - /r/caf\xDCE9", LogRed),
        Line(u"Mirror (full) finished", LogGrey), Line(u"", LogWhite), Running(false)},
       4,
       1,
       "qormirror: Error writing file - /r/caf\\xE9\n"},
      {"cancelled",
       {Running(true),
        Line(u"File is copied - /r/a", LogGreen),
        Running(false),
        {ReportCompareHeld, qor_test::ReportPayload({{0}})},
        Progress(0),
        Line(u"Process canceled", LogGrey),
        Line(u"", LogWhite)},
       6,
       3,
       ""},
      {"cancelled between the end text and its blank line",
       {Running(true), Line(u"Mirror (full) finished", LogGrey), Running(false),
        Line(u"Process canceled", LogGrey), Line(u"", LogWhite)},
       4,
       3,
       ""},
      {"an internal error",
       {Running(true), Running(false), Line(u"Internal Error", LogRed), Line(u"", LogWhite)},
       3,
       3,
       "qormirror: Internal Error\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    console_ = std::make_unique<QORUnattendedConsole>(QORConsole(pipe_[1]));
    console_->JobSent();
    for (std::size_t i = 0; i < c.Reports.size(); ++i) {
      EXPECT_EQ(Follow(c.Reports[i].Type, c.Reports[i].Payload), i == c.EndsAt) << "report " << i;
    }
    EXPECT_TRUE(console_->Over());
    console_->Finish(tally_, std::chrono::steady_clock::now());
    EXPECT_EQ(console_->ExitCode(), c.ExitCode);
    EXPECT_EQ(Written(), c.Errors) << "not a terminal: no progress, no summary";
  }
}

TEST_F(ConsoleTest, ARefusalOrAStopBeforeTheJobEndsTheRun) {
  console_->Refused(u"Mirror directory does not exist - /r\xDC80");
  EXPECT_TRUE(console_->Over());
  EXPECT_EQ(console_->ExitCode(), 2);
  EXPECT_EQ(Written(), "qormirror: Mirror directory does not exist - /r\\x80\n");

  console_ = std::make_unique<QORUnattendedConsole>(QORConsole(pipe_[1]));
  console_->StoppedBeforeJob();
  EXPECT_TRUE(console_->Over());
  EXPECT_EQ(console_->ExitCode(), 3);
  EXPECT_EQ(Written(), "");
}

// Where the log went is said only when it is not where it was meant to go; a
// log written nowhere makes the exit code 1.
TEST_F(ConsoleTest, TheLogsPlaceIsSaidWhenItIsNotTheUsualOne) {
  const struct {
    const char* Name;
    QORLogPlacement Placement;
    int ExitCode;
    std::string Said;
  } kCases[] = {
      {"where meant", {u"/p/2026.txt", {}}, 0, ""},
      {"elsewhere",
       {u"/s/2026.txt", {u"/p/2026.txt: Permission denied"}},
       0,
       "qormirror: the log is in /s/2026.txt - /p/2026.txt: Permission denied\n"},
      {"nowhere",
       {u"", {u"/p/2026.txt: Permission denied", u"/s/2026.txt: No space left on device"}},
       1,
       "qormirror: the log could not be written - /p/2026.txt: Permission denied; "
       "/s/2026.txt: No space left on device\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    console_ = std::make_unique<QORUnattendedConsole>(QORConsole(pipe_[1]));
    for (const Report& report :
         {Running(true), Line(u"Compare finished", LogGrey), Line(u"", LogWhite), Running(false)}) {
      Follow(report.Type, report.Payload);
    }
    console_->LogPlaced(c.Placement);
    EXPECT_EQ(console_->ExitCode(), c.ExitCode);
    EXPECT_EQ(Written(), c.Said);
  }
}

TEST(LogLocation, AnInstalledProgramIsOneInABinFolder) {
  const struct {
    std::u16string_view Folder;
    bool Installed;
  } kCases[] = {
      {u"/usr/bin/", true},
      {u"/usr/local/bin", true},
      {u"/opt/qormirror/bin/", true},
      {u"/bin/", true},
      {u"/home/u/build/window/", false},
      {u"/home/u/binary/", false},
      {u"/", false},
      {u"", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(QORIsInstalledProgramFolder(c.Folder), c.Installed) << qor_test::Narrow(c.Folder);
  }
}

}  // namespace
