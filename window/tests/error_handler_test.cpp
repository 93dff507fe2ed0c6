// The unexpected-error handler: an exception that escapes an event handler of
// the window thread shows one error box and ends the process at once with
// exit code 3, without the close, the settings save or a log file. The faults,
// and the user who presses Cancel in an unattended run, come from a variant of
// the program built with test hooks only.
#include <gtest/gtest.h>

#include <QObject>
#include <filesystem>

#include "window/application.h"
#include "window/tests/process_runner.h"
#include "window/tests/window_test_support.h"

namespace {

using qor_test::ProcessOptions;
using qor_test::ProcessResult;
using qor_test::TempDir;

TEST(InternalErrorText, NamesTheObjectWhoseHandlerFailed) {
  QObject named;
  named.setObjectName(QStringLiteral("ButtonCompare"));
  const QObject unnamed;
  EXPECT_EQ(QORInternalErrorText(&named, u"disk on fire"),
            u"Internal error at - ButtonCompare\ndisk on fire");
  EXPECT_EQ(QORInternalErrorText(&unnamed, u"m"), u"Internal error at - \nm");
  EXPECT_EQ(QORInternalErrorText(&named, u""), u"Internal error at - ButtonCompare\n");
  EXPECT_EQ(QORInternalErrorText(nullptr, u"m"), u"Internal error\nm");
}

class HookedRunTest : public ::testing::Test {
 protected:
  HookedRunTest() : program_(qor_test::CopyExecutable(QOR_MIRROR_TEST_EXECUTABLE, dir_.Path())) {}

  // An interactive run on the offscreen platform, where the hooks answer the box.
  ProcessResult RunWithFault(std::map<std::string, std::optional<std::string>> fault,
                             std::vector<std::string> arguments = {}) {
    ProcessOptions options;
    options.Arguments = std::move(arguments);
    options.Environment = std::move(fault);
    options.Environment.emplace("QT_QPA_PLATFORM", "offscreen");
    options.Environment.emplace("QOR_TEST_ANSWER_ERROR_BOX", "1");
    options.Timeout = std::chrono::seconds(60);
    return qor_test::RunProcess(program_, options);
  }

  TempDir dir_;
  std::string program_;
};

std::string Box(const std::string& text) {
  return "ERROR BOX\nicon=3\nbuttons=Abort\ntext<<" + text + ">>\n";
}

TEST_F(HookedRunTest, ShowsOneBoxWithTheObjectAndTheMessageThenEndsWith3) {
  const struct {
    const char* Name;
    std::map<std::string, std::optional<std::string>> Fault;
    std::string Box;
  } kCases[] = {
      {"a button",
       {{"QOR_TEST_FAULT_AT", "ButtonCompare"}, {"QOR_TEST_FAULT_MESSAGE", "disk on fire"}},
       Box("Internal error at - ButtonCompare\ndisk on fire")},
      {"the form itself",
       {{"QOR_TEST_FAULT_AT", "ZB_Mirror"}, {"QOR_TEST_FAULT_MESSAGE", "lost"}},
       Box("Internal error at - ZB_Mirror\nlost")},
      {"an empty message",
       {{"QOR_TEST_FAULT_AT", "TntListView1"}},
       Box("Internal error at - TntListView1\n")},
      {"not a standard exception",
       {{"QOR_TEST_FAULT_AT", "Panel5"}, {"QOR_TEST_FAULT_KIND", "other"}},
       Box("Internal error at - Panel5\n")},
      {"an object without a name",
       {{"QOR_TEST_FAULT_AT", "(unnamed)"}, {"QOR_TEST_FAULT_MESSAGE", "m"}},
       Box("Internal error at - \nm")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    const ProcessResult result = RunWithFault(c.Fault);
    ASSERT_TRUE(result.Exited) << "signal " << result.Signal << "\n" << result.Errors;
    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_EQ(result.Output, c.Box) << "exactly one box";
    // Ended without the close query: an interactive run saves its settings
    // when it closes, and this one never did.
    EXPECT_FALSE(qor_test::Exists(dir_.Sub("Options.cfg")));
  }
}

TEST_F(HookedRunTest, AnUnattendedRunThatFailsLeavesNoLog) {
  qor_test::MakeDirs(dir_.Sub("master"));
  qor_test::MakeDirs(dir_.Sub("mirror"));
  qor_test::WriteFile(dir_.Sub("master/file.txt"), "x");
  // Fails when the job's first report enables Cancel.
  const ProcessResult result = RunWithFault({{"QOR_TEST_FAULT_AT", "ButtonCancel"},
                                             {"QOR_TEST_FAULT_ON", "enabled"},
                                             {"QOR_TEST_FAULT_MESSAGE", "during the job"}},
                                            {dir_.Sub("master"), dir_.Sub("mirror")});
  ASSERT_TRUE(result.Exited) << result.Errors;
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Output, Box("Internal error at - ButtonCancel\nduring the job"));
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    EXPECT_NE(entry.path().extension(), ".txt") << entry.path();
  }
}

// Where no one can see a box, whether the run chose the offscreen platform
// for want of a display or the user chose it, the text goes to standard error
// and the process ends instead of waiting for a click.
TEST_F(HookedRunTest, WhereNoOneCanSeeABoxTheTextGoesToStandardErrorAndTheRunEnds) {
  qor_test::MakeDirs(dir_.Sub("master"));
  qor_test::MakeDirs(dir_.Sub("mirror"));
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;
    std::optional<std::string> Platform;
  } kCases[] = {
      {"unattended without a display", {dir_.Sub("master"), dir_.Sub("mirror")}, std::nullopt},
      {"unattended, offscreen chosen", {dir_.Sub("master"), dir_.Sub("mirror")}, "offscreen"},
      {"the window, offscreen chosen", {}, "offscreen"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    ProcessOptions options;
    options.Arguments = c.Arguments;
    options.Environment = {
        {"QOR_TEST_FAULT_AT", c.Arguments.empty() ? "ButtonCompare" : "ButtonCancel"},
        {"QOR_TEST_FAULT_ON", c.Arguments.empty() ? "posted" : "enabled"},
        {"QOR_TEST_FAULT_MESSAGE", "headless"},
        {"QT_QPA_PLATFORM", c.Platform}};
    options.Timeout = std::chrono::seconds(60);
    const ProcessResult result = qor_test::RunProcess(program_, options);
    ASSERT_TRUE(result.Exited) << "signal " << result.Signal
                               << (result.TimedOut ? ", timed out" : "");
    EXPECT_EQ(result.ExitCode, 3);
    const std::string text = std::string("Internal error at - ") +
                             (c.Arguments.empty() ? "ButtonCompare" : "ButtonCancel") +
                             "\nheadless";
    EXPECT_NE(result.Errors.find(text), std::string::npos) << result.Errors;
    EXPECT_EQ(result.Output, "");
  }
}

// A user's Cancel in an unattended run, through the hooks' stand-in for the
// user: the log ends with the closing line that says why, and the exit code is 3.
TEST_F(HookedRunTest, ACancelledUnattendedRunEndsWith3AndItsLogSaysWhy) {
  // Two equal sparse files: a binary comparison reads for a long while.
  for (const char* side : {"master", "mirror"}) {
    qor_test::MakeDirs(dir_.Sub(side));
    const std::string big = dir_.Sub(side) + "/big.bin";
    qor_test::WriteFile(big, "");
    std::filesystem::resize_file(big, std::uintmax_t{4} << 30);
  }
  ProcessOptions options;
  options.Arguments = {dir_.Sub("master"), dir_.Sub("mirror"), "/MODE=2"};
  options.Environment = {{"QOR_TEST_KEEP_PRESSING", "ButtonCancel"}};
  const ProcessResult result = qor_test::RunProcess(program_, options);
  ASSERT_TRUE(result.Exited) << result.Errors;
  EXPECT_EQ(result.ExitCode, 3);
  std::vector<std::string> logs;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    if (entry.path().extension() == ".txt") logs.push_back(entry.path().string());
  }
  ASSERT_EQ(logs.size(), 1u);
  const std::vector<std::uint8_t> bytes = qor_test::ReadFile(logs[0]);
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  EXPECT_TRUE((u"\r\n" + text).ends_with(u"\r\nProcess canceled\r\n\r\n"))
      << qor_test::Narrow(text);
  EXPECT_EQ(text.find(u"finished"), std::u16string::npos);
}

}  // namespace
