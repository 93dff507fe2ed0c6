// What an unattended run says and how it ends: refusals and error lines on
// standard error (a real pipe here), where the log went, and the exit code
// that follows from how the job ended, the worker's own refusal among them.
#include "cli/unattended_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include "cli/exit_codes.h"
#include "cli/unattended_run.h"
#include "control/log_location.h"
#include "control/tests/test_support.h"

namespace {

using qor_test::Int32Field;
using qor_test::ReportPayload;
using qor_test::TempDir;
using qor_test::TextField;

// Standard error as a pipe: not a terminal.
class StandardErrorPipe {
 public:
  StandardErrorPipe() { EXPECT_EQ(pipe2(ends_.data(), O_CLOEXEC | O_NONBLOCK), 0); }
  ~StandardErrorPipe() {
    close(ends_[0]);
    close(ends_[1]);
  }
  StandardErrorPipe(const StandardErrorPipe&) = delete;
  StandardErrorPipe& operator=(const StandardErrorPipe&) = delete;

  QORConsole Console() const { return QORConsole(ends_[1]); }
  // What was written since the last call.
  std::string Written() {
    std::string text;
    std::array<char, 4096> buffer{};
    for (ssize_t got; (got = read(ends_[0], buffer.data(), buffer.size())) > 0;) {
      text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  std::array<int, 2> ends_{-1, -1};
};

// One report as the worker posts it.
struct Report {
  std::int32_t Type;
  std::vector<std::uint8_t> Payload;
};

Report Running(bool on) {
  return {ReportRunning, ReportPayload({{static_cast<std::uint8_t>(on ? 1 : 0)}})};
}
Report Line(std::u16string_view text, std::int32_t colour, LogLineKind kind = LineOther) {
  return {ReportLogLine,
          ReportPayload({TextField(text), Int32Field(colour), {}, {0}, Int32Field(kind)})};
}
// An error line with the system's reason, which follows the path in brackets.
Report ErrorLine(std::u16string_view text, std::u16string_view reason) {
  return {ReportLogLine,
          ReportPayload({TextField(text), Int32Field(LogRed), {}, {}, {}, TextField(reason)})};
}
Report Refusal(std::u16string_view text) {
  return {ReportLogLine, ReportPayload({TextField(text), Int32Field(LogRed), {}, {1}})};
}

// Where the log went is said only when it is not where it was meant to go.
TEST(UnattendedConsole, TheLogsPlaceIsSaidWhenItIsNotTheUsualOne) {
  const struct {
    const char* Name;
    QORLogPlacement Placement;
    std::string Said;
  } kCases[] = {
      {"where meant", {u"/p/2026.txt", {}}, ""},
      {"elsewhere",
       {u"/s/2026.txt", {u"/p/2026.txt: Permission denied"}},
       "qormirror: the log is in /s/2026.txt - /p/2026.txt: Permission denied\n"},
      {"nowhere",
       {u"", {u"/p/2026.txt: Permission denied", u"/s/2026.txt: No space left on device"}},
       "qormirror: the log could not be written - /p/2026.txt: Permission denied; "
       "/s/2026.txt: No space left on device\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    StandardErrorPipe standardError;
    const QORJobTally tally;
    QORUnattendedConsole console(standardError.Console(), tally);
    console.LogPlaced(c.Placement);
    EXPECT_EQ(standardError.Written(), c.Said);
  }
}

// A run whose command line writes no log, its job's reports fed to its
// controller as the worker would send them.
class RunEndTest : public ::testing::Test {
 protected:
  RunEndTest() { line_.WriteLog = false; }

  TempDir dir_;
  QORCommandLine line_ = QORReadCommandLine({u"/m", u"/r"});
  StandardErrorPipe standardError_;
};

TEST_F(RunEndTest, TheExitCodeFollowsHowTheJobEnded) {
  const struct {
    const char* Name;
    std::vector<Report> Reports;
    int ExitCode;
    std::string Said;
  } kCases[] = {
      {"a normal end",
       {Running(true), Line(u"File is copied - /r/a", LogGreen, LineFileCopied),
        Line(u"Mirror (full) finished", LogGrey), Line(u"", LogWhite), Running(false)},
       kQORExitFinished,
       ""},
      {"error lines, said as they are written, escaped",
       {Running(true), Line(u"Error writing file - /r/caf\xDCE9", LogRed),
        Line(u"Error opening file - /r/a\nFile is deleted - /etc/passwd", LogRed),
        Line(u"Mirror (full) finished", LogGrey), Line(u"", LogWhite), Running(false)},
       kQORExitErrors,
       "qormirror: Error writing file - /r/caf\\xE9\n"
       "qormirror: Error opening file - /r/a\\nFile is deleted - /etc/passwd\n"},
      {"an error line with its reason",
       {Running(true), ErrorLine(u"Error writing file - /r/big (x)", u"No space left on device"),
        Line(u"Mirror (full) finished", LogGrey), Line(u"", LogWhite), Running(false)},
       kQORExitErrors,
       "qormirror: Error writing file - /r/big (x) (No space left on device)\n"},
      // Said whatever standard error is; the figures end in the time it took.
      {"cancelled",
       {Running(true), Line(u"File is deleted - /r/a", LogKhaki, LineFileDeleted), Running(false),
        Line(u"Process canceled", LogGrey, LineJobCanceled), Line(u"", LogWhite)},
       kQORExitStopped,
       "qormirror: cancelled: copied 0, deleted 1, created 0, errors 0, 0 bytes in "},
      {"an internal error",
       {Running(true), Running(false), Line(u"Internal Error", LogRed, LineInternalError),
        Line(u"", LogWhite)},
       kQORExitStopped,
       "qormirror: Internal Error\n"},
      {"refused by the worker, said as refusals are",
       {Running(true), Refusal(u"Mirror directory is in use by another run - /r/"),
        Line(u"Mirror (full) finished", LogGrey), Line(u"", LogWhite), Running(false)},
       kQORExitRefused,
       "qormirror: Mirror directory is in use by another run - /r/\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    QORUnattendedRun run(line_, QORRunPlaces{dir_.Wide("qormirror"), dir_.Wide("state/")},
                         standardError_.Console());
    for (const Report& report : c.Reports) {
      run.Controller().ApplyReport(report.Type, report.Payload.data(),
                                   static_cast<std::int32_t>(report.Payload.size()));
    }
    EXPECT_EQ(run.Finish(), c.ExitCode);
    // Not a terminal: no progress line, and no summary but the cancelled run's,
    // which ends in the time it took ("... in 0.0 s").
    const std::string said = standardError_.Written();
    if (c.Said.ends_with(" in ")) {
      EXPECT_EQ(said.substr(0, c.Said.size()), c.Said);
      EXPECT_TRUE(said.ends_with(" s\n") && said.find('\n') == said.size() - 1) << said;
    } else {
      EXPECT_EQ(said, c.Said);
    }
  }
}

// The worker checks the roots again when the job starts: a mirror that has
// become the master between the run's check and the job (here a link
// turned round) is refused by the worker, and the run ends as a refused one.
TEST_F(RunEndTest, ARefusalOfTheWorkerEndsTheRunWith2AndTouchesNothing) {
  qor_test::MakeDirs(dir_.Sub("master"));
  qor_test::MakeDirs(dir_.Sub("other"));
  qor_test::WriteFile(dir_.Sub("master/keep.txt"), "keep");
  ASSERT_EQ(symlink("other", dir_.Sub("mirror").c_str()), 0);
  line_ = QORReadCommandLine({dir_.Wide("master"), dir_.Wide("mirror")});
  line_.WriteLog = false;
  QORUnattendedRun run(line_, QORRunPlaces{dir_.Wide("qormirror"), dir_.Wide("state/")},
                       standardError_.Console());
  ASSERT_TRUE(run.Check());
  std::filesystem::remove(dir_.Sub("mirror"));
  ASSERT_EQ(symlink("master", dir_.Sub("mirror").c_str()), 0);
  run.Follow();
  EXPECT_EQ(run.Finish(), kQORExitRefused);
  EXPECT_EQ(standardError_.Written(), "qormirror: Master and Mirror directories are identical - " +
                                          dir_.Sub("mirror/") + "\n");
  EXPECT_EQ(qor_test::ReadFile(dir_.Sub("master/keep.txt")).size(), 4u);
}

}  // namespace
