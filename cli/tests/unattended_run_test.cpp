// The real program run unattended from a plain terminal (no display) on real
// trees: the mirror it leaves, its log file byte by byte, its options, its
// refusals, and an interactive start without a display. A good run prints
// nothing at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>

#include "cli/tests/process_runner.h"
#include "cli/tests/run_support.h"
#include "control/tests/test_support.h"
#include "settings/settings_file.h"

namespace {

namespace fs = std::filesystem;
using qor_test::Contains;
using qor_test::LogBody;
using qor_test::LogFiles;
using qor_test::ProcessOptions;
using qor_test::ProcessResult;
using qor_test::RandomBytes;
using qor_test::SetModified;
using qor_test::TempDir;
using qor_test::Tree;

// "yyyy-mm-dd-hh-nn-ss" of the local time now.
std::string Stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d-%H-%M-%S", &local);
  return text;
}

// True when path lies on a RAM file system, where times are compared with the
// DOS rule by default.
bool OnTmpfs(const std::string& path) {
  constexpr long kTmpfsMagic = 0x01021994;
  struct statfs status {};
  return statfs(path.c_str(), &status) == 0 && status.f_type == kTmpfsMagic;
}

class UnattendedRunTest : public ::testing::Test {
 protected:
  UnattendedRunTest()
      : program_(qor_test::CopyExecutable(qor_test::ProgramUnderTest(), dir_.Path())),
        master_(dir_.Sub("master")),
        mirror_(dir_.Sub("mirror")) {
    qor_test::MakeDirs(master_);
    qor_test::MakeDirs(mirror_);
  }

  // A run with the exit code expected; one that ends with 0 prints nothing,
  // not even Qt's warning about a missing XDG_RUNTIME_DIR.
  ProcessResult Run(std::vector<std::string> arguments, ProcessOptions options = {},
                    int exitCode = 0) {
    options.Arguments = std::move(arguments);
    options.Environment.emplace("XDG_RUNTIME_DIR", std::nullopt);
    ProcessResult result = qor_test::RunProcess(program_, options);
    EXPECT_TRUE(result.Exited) << "signal " << result.Signal
                               << (result.TimedOut ? ", timed out" : "") << "\n"
                               << result.Errors;
    EXPECT_EQ(result.ExitCode, exitCode) << result.Errors;
    if (exitCode == 0) {
      EXPECT_EQ(result.Errors, "");
    }
    EXPECT_EQ(result.Output, "");
    return result;
  }

  std::u16string MirrorPath(std::string_view relative) const {
    return qor_test::Wide(mirror_ + "/" + std::string(relative));
  }

  TempDir dir_;
  std::string program_;
  std::string master_;
  std::string mirror_;
};

TEST_F(UnattendedRunTest, AFullMirrorCopiesTheMasterAndLeavesItsLogBesideTheExecutable) {
  qor_test::MakeDirs(master_ + "/docs/deep");
  qor_test::WriteFile(master_ + "/docs/a.txt", "the master's text");
  qor_test::WriteFile(master_ + "/docs/deep/b.bin", RandomBytes(200000, 1));
  qor_test::WriteFile(master_ + "/empty.txt", "");
  qor_test::WriteFile(master_ + "/caf\xE9 latin-1.txt", "name that is not UTF-8");
  qor_test::WriteFile(master_ + "/space name.txt", "s");
  qor_test::MakeDirs(mirror_ + "/docs");
  qor_test::MakeDirs(mirror_ + "/old-dir/inner");
  qor_test::WriteFile(mirror_ + "/docs/a.txt", "an older text");
  qor_test::WriteFile(mirror_ + "/stale.txt", "gone after the run");
  qor_test::WriteFile(mirror_ + "/old-dir/inner/x", "x");

  const std::string before = Stamp();
  Run({master_, mirror_});
  const std::string after = Stamp();

  EXPECT_EQ(Tree(mirror_), Tree(master_));
  const std::vector<std::string> logs = LogFiles(dir_.Path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_GE(logs[0], before);
  EXPECT_LE(logs[0], after + ".txt");
  EXPECT_FALSE(qor_test::Exists(dir_.Sub("Options.cfg"))) << "an unattended run keeps no settings";

  const std::vector<std::u16string> lines = LogBody(dir_.Sub(logs[0]));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], u"Mirror (full) finished");
  EXPECT_EQ(lines.back(), u"");
  EXPECT_TRUE(Contains(lines, u"File is deleted - " + MirrorPath("stale.txt")));
  EXPECT_TRUE(Contains(lines, u"File is copied - " + MirrorPath("docs/deep/b.bin")));
  EXPECT_TRUE(Contains(lines, u"File is copied - " + MirrorPath("docs/a.txt")));
  EXPECT_TRUE(
      Contains(lines, u"File is copied - " + qor_test::Wide(mirror_) + u"/caf\\xE9 latin-1.txt"))
      << "the byte that is not UTF-8 is written as text";
}

TEST_F(UnattendedRunTest, AnAppendMirrorCopiesAndDeletesNothing) {
  qor_test::WriteFile(master_ + "/new.txt", "new");
  qor_test::WriteFile(mirror_ + "/kept.txt", "kept");
  Run({master_, mirror_, "/append"});
  EXPECT_EQ(Tree(mirror_),
            (std::map<std::string, std::string>{{"kept.txt", "kept"}, {"new.txt", "new"}}));
  const std::vector<std::string> logs = LogFiles(dir_.Path());
  ASSERT_EQ(logs.size(), 1u);
  const std::vector<std::u16string> lines = qor_test::LogLines(dir_.Sub(logs[0]));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(qor_test::IsRunHeader(lines[0])) << qor_test::Narrow(lines[0]);
  EXPECT_TRUE(lines[0].starts_with(
      qor_test::Wide("qormirror " QOR_MIRROR_VERSION " - Mirror (append) - " + master_) +
      u" onto " + qor_test::Wide(mirror_) + u" - options /append - started "))
      << qor_test::Narrow(lines[0]);
  EXPECT_EQ(std::vector<std::u16string>(lines.begin() + 1, lines.end()),
            (std::vector<std::u16string>{u"File is copied - " + MirrorPath("new.txt"),
                                         u"Mirror (append) finished", u""}));
}

TEST_F(UnattendedRunTest, OptionsChooseWhatCountsAsDifferentAndWhetherALogIsWritten) {
  constexpr std::time_t kTime = 1700000000;
  struct Case {
    const char* Name;
    std::vector<std::string> Options;
    std::vector<std::string> Copied;  // names copied in the run
    bool Log = true;
  };
  // Both trees lie on one file system: DOS times only on a RAM disk (or a FAT one).
  const std::vector<std::string> kSizeAndTime =
      OnTmpfs(dir_.Path()) ? std::vector<std::string>{"newer.txt"}
                           : std::vector<std::string>{"hour-shift.txt", "newer.txt"};
  const Case kCases[] = {
      {"options of the window: size and time, DOS times from the drives", {}, kSizeAndTime},
      {"size only", {"/MODE=0"}, {}},
      {"size and contents", {"/mode=2"}, {"content.txt"}},
      {"size, time and contents, DOS times",
       {"/MODE=3", "/DOS=TRUE"},
       {"content.txt", "newer.txt"}},
      {"DOS times", {"/DOS=TRUE"}, {"newer.txt"}},
      {"exact times", {"/DOS=FALSE"}, {"hour-shift.txt", "newer.txt"}},
      {"exact times, the last value wins",
       {"/DOS=TRUE", "/dos=false"},
       {"hour-shift.txt", "newer.txt"}},
      {"no log", {"/LOG=FALSE"}, {}, false},
      {"no log, lower case", {"/log=false"}, {}, false},
      {"the last value wins", {"/LOG=TRUE", "/LOG=FALSE"}, {}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    TempDir run;
    const std::string program = qor_test::CopyExecutable(qor_test::ProgramUnderTest(), run.Path());
    const std::string master = run.Sub("master");
    const std::string mirror = run.Sub("mirror");
    qor_test::MakeDirs(master);
    qor_test::MakeDirs(mirror);
    // Same size, different bytes, same time: only a binary comparison sees it.
    qor_test::WriteFile(master + "/content.txt", "AAAA");
    qor_test::WriteFile(mirror + "/content.txt", "BBBB");
    SetModified(master + "/content.txt", kTime);
    SetModified(mirror + "/content.txt", kTime);
    // Same bytes, newer in the master.
    qor_test::WriteFile(master + "/newer.txt", "same");
    qor_test::WriteFile(mirror + "/newer.txt", "same");
    SetModified(master + "/newer.txt", kTime + 100);
    SetModified(mirror + "/newer.txt", kTime);
    // One hour apart: a daylight-saving shift for DOS times.
    qor_test::WriteFile(master + "/hour-shift.txt", "hour");
    qor_test::WriteFile(mirror + "/hour-shift.txt", "hour");
    SetModified(master + "/hour-shift.txt", kTime + 3600);
    SetModified(mirror + "/hour-shift.txt", kTime);
    // Only in the mirror: a full mirror deletes it.
    qor_test::WriteFile(mirror + "/extra.txt", "extra");

    std::vector<std::string> arguments{master, mirror};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    ProcessOptions options;
    options.Arguments = arguments;
    const ProcessResult result = qor_test::RunProcess(program, options);
    ASSERT_TRUE(result.Exited && result.ExitCode == 0) << result.Errors;
    EXPECT_FALSE(qor_test::Exists(mirror + "/extra.txt")) << "a full mirror";
    EXPECT_EQ(result.Errors, "");

    const std::vector<std::string> logs = LogFiles(run.Path());
    ASSERT_EQ(logs.size(), c.Log ? 1u : 0u);
    if (!c.Log) continue;
    std::vector<std::string> copied;
    for (const std::u16string& line : LogBody(run.Sub(logs[0]))) {
      const std::u16string prefix = u"File is copied - " + qor_test::Wide(mirror) + u"/";
      if (line.starts_with(prefix)) copied.push_back(qor_test::Narrow(line.substr(prefix.size())));
    }
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, c.Copied);
  }
}

TEST_F(UnattendedRunTest, CaseSensitiveNamesAreTheDefaultHere) {
  qor_test::WriteFile(master_ + "/Readme.txt", "same");
  qor_test::WriteFile(mirror_ + "/README.TXT", "same");
  SetModified(master_ + "/Readme.txt", 1700000000);
  SetModified(mirror_ + "/README.TXT", 1700000000);

  TempDir other;
  const std::string program = qor_test::CopyExecutable(qor_test::ProgramUnderTest(), other.Path());
  qor_test::MakeDirs(other.Sub("mirror"));
  qor_test::WriteFile(other.Sub("mirror/README.TXT"), "same");
  SetModified(other.Sub("mirror/README.TXT"), 1700000000);
  ProcessOptions ignoringCase;
  ignoringCase.Arguments = {master_, other.Sub("mirror"), "/CASE=FALSE"};
  const ProcessResult result = qor_test::RunProcess(program, ignoringCase);
  ASSERT_TRUE(result.Exited && result.ExitCode == 0) << result.Errors;
  // Ignoring case the two names are one file, equal on both sides.
  EXPECT_EQ(Tree(other.Sub("mirror")),
            (std::map<std::string, std::string>{{"README.TXT", "same"}}));

  Run({master_, mirror_});
  EXPECT_EQ(Tree(mirror_), (std::map<std::string, std::string>{{"Readme.txt", "same"}}));
}

// A refusal ends the run before any job with exit code 2, says why on
// standard error (one line each) and in the log, and touches nothing else.
TEST_F(UnattendedRunTest, ARefusedRunSaysWhyOnStandardErrorAndInItsLogAndEndsWith2) {
  const std::vector<std::uint8_t> settings = QORBuildSettingsFile({u"/l/"}, {u"/r/"});
  qor_test::MakeDirs(dir_.Sub("empty"));
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;  // relative to the run's folder, but "/"
    std::u16string LogLine;
    std::string Error;  // after "qormirror: "
  } kCases[] = {
      {"identical directories",
       {"master", "master/"},
       u"Master and Mirror directories are identical",
       "Master and Mirror directories are identical - "},
      {"mirror inside the master",
       {"master", "master/sub"},
       u"Mirror directory is inside the master directory",
       "Mirror directory is inside the master directory - "},
      {"master inside the mirror",
       {"mirror/inner", "mirror"},
       u"Master directory is inside the mirror directory",
       "Master directory is inside the mirror directory - "},
      {"missing master",
       {"missing", "mirror"},
       u"Master directory does not exist - {run}/missing",
       "Master directory does not exist - {run}/missing"},
      {"missing mirror",
       {"master", "missing"},
       u"Mirror directory does not exist - {run}/missing",
       "Mirror directory does not exist - {run}/missing"},
      {"a file as the mirror",
       {"master", "master/file.txt"},
       u"Mirror path is not a directory - {run}/master/file.txt",
       "Mirror path is not a directory - {run}/master/file.txt"},
      {"a file as the master",
       {"master/file.txt", "mirror"},
       u"Master path is not a directory - {run}/master/file.txt",
       "Master path is not a directory - {run}/master/file.txt"},
      {"no master",
       {"", "mirror"},
       u"Master directory is not given",
       "Master directory is not given"},
      // An append from an empty folder would change nothing, were the check to fail.
      {"the root of a fixed drive",
       {"master/sub", "/", "/APPEND"},
       u"Attempt to modify HDD root",
       "Attempt to modify HDD root - / is the root of a file system; /ROOT=FALSE allows it"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    TempDir run;
    const std::string program = qor_test::CopyExecutable(qor_test::ProgramUnderTest(), run.Path());
    qor_test::MakeDirs(run.Sub("master/sub"));
    qor_test::MakeDirs(run.Sub("mirror/inner"));
    qor_test::WriteFile(run.Sub("master/file.txt"), "x");
    qor_test::WriteFile(run.Sub("Options.cfg"), std::string(settings.begin(), settings.end()));
    ASSERT_EQ(chmod(run.Sub("Options.cfg").c_str(), 0444), 0);
    const auto inRun = [&](std::string text) {
      if (const std::size_t at = text.find("{run}"); at != std::string::npos) {
        text.replace(at, 5, run.Path());
      }
      return text;
    };
    ProcessOptions options;
    for (const std::string& argument : c.Arguments) {
      options.Arguments.push_back(argument.empty() || argument[0] == '/' ? argument
                                                                         : run.Sub(argument));
    }
    const ProcessResult result = qor_test::RunProcess(program, options);
    ASSERT_TRUE(result.Exited) << result.Errors;
    EXPECT_EQ(result.ExitCode, 2);
    const std::vector<std::string> errors = qor_test::TextLines(result.Errors);
    ASSERT_EQ(errors.size(), 1u) << result.Errors;
    EXPECT_TRUE(errors[0].starts_with("qormirror: " + inRun(c.Error))) << errors[0];

    const std::vector<std::string> logs = LogFiles(run.Path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(LogBody(run.Sub(logs[0])),
              std::vector<std::u16string>{qor_test::Wide(inRun(qor_test::Narrow(c.LogLine)))});
    EXPECT_EQ(Tree(run.Sub("mirror")), (std::map<std::string, std::string>{{"inner", "dir"}}));
    EXPECT_EQ(qor_test::ReadFile(run.Sub("Options.cfg")), settings);
    struct stat status {};
    ASSERT_EQ(stat(run.Sub("Options.cfg").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0444u) << "not even opened for writing";
  }
}

TEST_F(UnattendedRunTest, DirectoryNamesThatAreNotUtf8ArriveIntact) {
  const std::string master = dir_.Sub("m\xFF\xFE");
  qor_test::MakeDirs(master + "/sub\x80");
  qor_test::WriteFile(master + "/sub\x80/f", "bytes");
  Run({master, mirror_});
  EXPECT_EQ(Tree(mirror_), Tree(master));
  const std::vector<std::string> logs = LogFiles(dir_.Path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(Contains(LogBody(dir_.Sub(logs[0])),
                       u"File is copied - " + qor_test::Wide(mirror_) + u"/sub\\x80/f"));
}

// An error line makes the exit code 1 and goes to standard error as it is in
// the log, a name that is not UTF-8 written readably in valid UTF-8.
TEST_F(UnattendedRunTest, AWriteBeyondTheFileSizeLimitIsAnErrorLineAndExitCode1) {
  qor_test::WriteFile(master_ + "/a-small.txt", "small");
  qor_test::WriteFile(master_ + "/big\xE9.bin", RandomBytes(1 << 20, 2));
  qor_test::WriteFile(master_ + "/z-after.txt", "after");
  ProcessOptions limited;
  limited.FileSizeLimit = 256 * 1024;
  // The process is not ended by the failing write.
  const ProcessResult result = Run({master_, mirror_}, limited, 1);
  // The failed copy is removed and fails alone; the job ends as usual.
  EXPECT_EQ(Tree(mirror_), (std::map<std::string, std::string>{{"a-small.txt", "small"},
                                                               {"z-after.txt", "after"}}));
  const std::vector<std::string> logs = LogFiles(dir_.Path());
  ASSERT_EQ(logs.size(), 1u);
  const std::vector<std::u16string> lines = LogBody(dir_.Sub(logs[0]));
  EXPECT_TRUE(Contains(
      lines, u"Error writing file - " + MirrorPath("big\\xE9.bin") + u" (File too large)"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], u"Mirror (full) finished");
  EXPECT_EQ(result.Errors,
            "qormirror: Error writing file - " + mirror_ + "/big\\xE9.bin (File too large)\n");
  EXPECT_TRUE(qor_test::IsUtf8(result.Errors));
}

// Without parameters the window starts, or the program says why it cannot:
// there is no display, or no window (a build without it, or the window
// program not beside this one).
TEST_F(UnattendedRunTest, AStartWithoutTwoDirectoriesAndNoWindowToShowSaysWhyAndEndsWith2) {
  for (const bool windowBeside : {qor_test::ProgramHasWindow(), false}) {
    SCOPED_TRACE(windowBeside ? "with the window program" : "without it");
    if (!windowBeside) std::filesystem::remove(dir_.Sub("qormirror-window"));
    const ProcessResult result = Run({}, {}, 2);
    const std::string why = windowBeside ? "no display" : "this build has no window";
    EXPECT_NE(result.Errors.find(why), std::string::npos) << result.Errors;
    EXPECT_FALSE(qor_test::Exists(dir_.Sub("Options.cfg")));
  }
}

// An unattended run creates no Qt application, so no Qt platform is loaded:
// one that does not exist stops nothing.
TEST_F(UnattendedRunTest, AQtPlatformThatDoesNotExistStopsNoRun) {
  qor_test::WriteFile(master_ + "/file.txt", "x");
  ProcessOptions options;
  options.Environment["QT_QPA_PLATFORM"] = "no-such-platform";
  options.Environment["DISPLAY"] = ":12345";
  Run({master_, mirror_}, options);
  EXPECT_EQ(Tree(mirror_), (std::map<std::string, std::string>{{"file.txt", "x"}}));
  EXPECT_EQ(LogFiles(dir_.Path()).size(), 1u);
}

// A name that holds a line break or another control character can never
// forge a line: the log file and standard error write it escaped.
TEST_F(UnattendedRunTest, ControlCharactersInNamesAreWrittenEscaped) {
  // A folder whose name ends a line, holding "etc/passwd": a FIFO, which is
  // never opened, so the copy fails with an error line that names it.
  const std::string forged = "a\nFile is deleted - ";
  qor_test::MakeDirs(master_ + "/" + forged + "/etc");
  ASSERT_EQ(mkfifo((master_ + "/" + forged + "/etc/passwd").c_str(), 0644), 0);
  qor_test::WriteFile(master_ + "/tab\there\r\x7F.txt", "p");
  const ProcessResult result = Run({master_, mirror_}, {}, 1);
  const std::string escaped = "a\\nFile is deleted - ";
  EXPECT_EQ(result.Errors, "qormirror: Error opening file - " + master_ + "/" + escaped +
                               "/etc/passwd (Not a regular file)\n");
  const std::vector<std::string> logs = LogFiles(dir_.Path());
  ASSERT_EQ(logs.size(), 1u);
  const std::vector<std::u16string> lines = LogBody(dir_.Sub(logs[0]));
  EXPECT_TRUE(Contains(lines, u"Error opening file - " +
                                  qor_test::Wide(master_ + "/" + escaped + "/etc/passwd") +
                                  u" (Not a regular file)"));
  EXPECT_TRUE(Contains(lines, u"File is copied - " + MirrorPath("tab\\there\\r\\x7F.txt")));
  EXPECT_FALSE(Contains(lines, u"File is deleted - /etc/passwd"));
  for (const std::u16string& line : lines) {
    EXPECT_EQ(line.find_first_of(u"\n\r\t\x7F"), std::u16string::npos) << qor_test::Narrow(line);
  }
}

// Runs that start in the same second each write a log of their own: the
// logs already there (here of the seconds to come) keep every byte.
TEST_F(UnattendedRunTest, ALogNeverTakesThePlaceOfAnother) {
  constexpr int kSeconds = 30;
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> taken;
  for (int second = 0; second < kSeconds; ++second) {
    const std::time_t at = now + second;
    std::tm local{};
    localtime_r(&at, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y-%m-%d-%H-%M-%S.txt", &local);
    qor_test::WriteFile(dir_.Sub(name), "an earlier run's log");
    taken.push_back(name);
  }
  qor_test::WriteFile(master_ + "/file.txt", "x");
  Run({master_, mirror_});
  std::vector<std::string> logs = LogFiles(dir_.Path());
  ASSERT_EQ(logs.size(), taken.size() + 1);
  for (const std::string& name : taken) {
    EXPECT_EQ(qor_test::ReadFile(dir_.Sub(name)).size(), 20u) << name;
    std::erase(logs, name);
  }
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].ends_with("-2.txt")) << logs[0];
  EXPECT_EQ(LogBody(dir_.Sub(logs[0])),
            (std::vector<std::u16string>{u"File is copied - " + MirrorPath("file.txt"),
                                         u"Mirror (full) finished", u""}));
}

}  // namespace
