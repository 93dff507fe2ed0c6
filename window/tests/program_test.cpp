// The real programs with the window, run as child processes: qormirror
// started without a job becomes the window, in which a stop signal is a close
// request; and the window's unexpected-error handler: an exception that
// escapes an event handler of the window thread shows one error box and ends
// the process at once with exit code 3, without the close or the settings
// save. The faults come from a variant of the window program built with test
// hooks only (test_hooks.h).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "cli/tests/process_runner.h"
#include "control/tests/test_support.h"

namespace {

using qor_test::ProcessOptions;
using qor_test::ProcessResult;
using qor_test::TempDir;

// qormirror without a job becomes the window; there a stop signal is a close
// request: the settings are saved as when the user closes it.
TEST(WindowProgram, SigtermClosesTheWindowAsACloseRequestDoes) {
  TempDir dir;
  const std::string program = qor_test::CopyExecutable(QOR_MIRROR_EXECUTABLE, dir.Path());
  ProcessOptions options;
  options.Environment = {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", std::nullopt}};
  options.WhileRunning = [](pid_t child) {
    if (!qor_test::CatchesSignal(child, SIGTERM)) return false;
    kill(child, SIGTERM);
    return true;
  };
  const ProcessResult result = qor_test::RunProcess(program, options);
  ASSERT_TRUE(result.Exited) << "signal " << result.Signal;
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_TRUE(qor_test::Exists(dir.Sub("Options.cfg"))) << "closed, not killed";
}

// The window of a program run from its build folder keeps its settings beside
// itself; an installed one (in a bin folder) in the user's configuration
// folder, made private when it is missing, and never beside itself.
TEST(WindowProgram, SettingsStayBesideABuildAndGoToTheConfigFolderWhenInstalled) {
  const struct {
    const char* ProgramFolder;
    std::optional<std::string> ConfigHome;  // below the test's folder; nullopt: unset
    const char* Settings;                   // where Options.cfg must be, below it
    const char* MadePrivate;                // the folder the program made, "" for none
  } kCases[] = {
      {"build", "config", "build/Options.cfg", ""},
      {"usr/bin", "config", "config/qormirror/Options.cfg", "config/qormirror"},
      {"usr/local/bin", std::nullopt, "home/.config/qormirror/Options.cfg", "home/.config"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ProgramFolder);
    TempDir dir;
    qor_test::MakeDirs(dir.Sub(c.ProgramFolder));
    qor_test::MakeDirs(dir.Sub("home"));
    const std::string program =
        qor_test::CopyExecutable(QOR_MIRROR_EXECUTABLE, dir.Sub(c.ProgramFolder));
    ProcessOptions options;
    options.Environment = {
        {"QT_QPA_PLATFORM", "offscreen"},
        {"XDG_RUNTIME_DIR", std::nullopt},
        {"HOME", dir.Sub("home")},
        {"XDG_CONFIG_HOME",
         c.ConfigHome ? std::optional<std::string>(dir.Sub(*c.ConfigHome)) : std::nullopt}};
    options.WhileRunning = [](pid_t child) {
      if (!qor_test::CatchesSignal(child, SIGTERM)) return false;
      kill(child, SIGTERM);
      return true;
    };
    const ProcessResult result = qor_test::RunProcess(program, options);
    ASSERT_TRUE(result.Exited) << "signal " << result.Signal;
    EXPECT_EQ(result.ExitCode, 0) << result.Errors;
    EXPECT_TRUE(qor_test::Exists(dir.Sub(c.Settings)));
    if (c.Settings != std::string(c.ProgramFolder) + "/Options.cfg") {
      EXPECT_FALSE(qor_test::Exists(dir.Sub(c.ProgramFolder) + "/Options.cfg"));
    }
    if (c.MadePrivate[0] != '\0') {
      struct stat status {};
      ASSERT_EQ(stat(dir.Sub(c.MadePrivate).c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
  }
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

// Where no one can see a box (the user chose the offscreen platform), the
// text goes to standard error and the process ends instead of waiting for a
// click.
TEST_F(HookedRunTest, WhereNoOneCanSeeABoxTheTextGoesToStandardErrorAndTheRunEnds) {
  ProcessOptions options;
  options.Environment = {{"QOR_TEST_FAULT_AT", "ButtonCompare"},
                         {"QOR_TEST_FAULT_MESSAGE", "headless"},
                         {"QT_QPA_PLATFORM", "offscreen"}};
  options.Timeout = std::chrono::seconds(60);
  const ProcessResult result = qor_test::RunProcess(program_, options);
  ASSERT_TRUE(result.Exited) << "signal " << result.Signal
                             << (result.TimedOut ? ", timed out" : "");
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_NE(result.Errors.find("Internal error at - ButtonCompare\nheadless"), std::string::npos)
      << result.Errors;
  EXPECT_EQ(result.Output, "");
}

}  // namespace
