// The unexpected-error handler of an unattended run: an error that escapes a
// handler of the run ends the process at once with exit code 3 and the
// handler's text on standard error, without a log. And a user's cancel: the
// log says why the job stopped. The faults and the user come from a variant
// of the program built with test hooks only (run_test_hooks.h).
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/tests/process_runner.h"
#include "cli/tests/run_support.h"
#include "control/tests/test_support.h"

namespace {

using qor_test::ProcessOptions;
using qor_test::ProcessResult;
using qor_test::TempDir;

class HookedRunTest : public ::testing::Test {
 protected:
  HookedRunTest() : program_(qor_test::CopyExecutable(QOR_MIRROR_TEST_EXECUTABLE, dir_.Path())) {
    qor_test::MakeDirs(dir_.Sub("master"));
    qor_test::MakeDirs(dir_.Sub("mirror"));
  }

  ProcessResult Run(std::map<std::string, std::optional<std::string>> hooks,
                    std::vector<std::string> options = {}) {
    ProcessOptions run;
    run.Arguments = {dir_.Sub("master"), dir_.Sub("mirror")};
    run.Arguments.insert(run.Arguments.end(), options.begin(), options.end());
    run.Environment = std::move(hooks);
    run.Timeout = std::chrono::seconds(60);
    return qor_test::RunProcess(program_, run);
  }

  std::vector<std::string> Logs() const {
    std::vector<std::string> logs;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      if (entry.path().extension() == ".txt") logs.push_back(entry.path().string());
    }
    return logs;
  }

  TempDir dir_;
  std::string program_;
};

TEST_F(HookedRunTest, AnErrorInsideTheRunEndsItWith3AndItsTextAndNoLog) {
  qor_test::WriteFile(dir_.Sub("master/file.txt"), "x");
  const struct {
    const char* Name;
    std::map<std::string, std::optional<std::string>> Fault;
    std::string Text;
  } kCases[] = {
      {"a standard exception",
       {{"QOR_TEST_FAULT_AT", "JobStarted"}, {"QOR_TEST_FAULT_MESSAGE", "during the job"}},
       "Internal error\nduring the job\n"},
      {"not a standard exception",
       {{"QOR_TEST_FAULT_AT", "JobStarted"}, {"QOR_TEST_FAULT_KIND", "other"}},
       "Internal error\n\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    const ProcessResult result = Run(c.Fault);
    ASSERT_TRUE(result.Exited) << "signal " << result.Signal << "\n" << result.Errors;
    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_EQ(result.Errors, c.Text);
    EXPECT_EQ(result.Output, "");
    EXPECT_TRUE(Logs().empty());
  }
}

// A user's cancel in an unattended run, through the hooks' stand-in for the
// user: the log ends with the closing line that says why, and the exit code is 3.
TEST_F(HookedRunTest, ACancelledUnattendedRunEndsWith3AndItsLogSaysWhy) {
  qor_test::MakeLongComparison(dir_);
  const ProcessResult result = Run({{"QOR_TEST_KEEP_CANCELLING", "1"}}, {"/MODE=2"});
  ASSERT_TRUE(result.Exited) << result.Errors;
  EXPECT_EQ(result.ExitCode, 3);
  const std::vector<std::string> logs = Logs();
  ASSERT_EQ(logs.size(), 1u);
  const std::vector<std::u16string> lines = qor_test::LogLines(logs[0]);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], u"Process canceled");
  EXPECT_EQ(lines.back(), u"");
  EXPECT_FALSE(qor_test::Contains(lines, u"Mirror (full) finished"));
}

}  // namespace
