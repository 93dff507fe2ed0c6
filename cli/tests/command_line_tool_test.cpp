// The real program as a command-line tool, run as a child process: the usage,
// the version and parameters it does not understand; stop signals during a
// large copy, one of them sent twice; where the log goes when the program's
// folder cannot take it; Qt's own options; the empty-master guard; the DOS
// rule worked out from the file systems; and the progress line and summary
// on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "cli/tests/process_runner.h"
#include "cli/tests/run_support.h"
#include "control/tests/test_support.h"
#include "fs/versions_folder.h"

namespace {

namespace fs = std::filesystem;
using qor_test::LogBody;
using qor_test::LogFiles;
using qor_test::ProcessOptions;
using qor_test::ProcessResult;
using qor_test::TempDir;
using qor_test::Tree;
using Entries = std::map<std::string, std::string>;

constexpr long kTmpfsMagic = 0x01021994;

// True when text is pattern with each "{log}" standing for the name of an
// automatic log (yyyy-mm-dd-hh-nn-ss.txt).
bool MatchesWithLogNames(std::string_view text, std::string_view pattern) {
  constexpr std::string_view kLog = "{log}";
  constexpr std::size_t kLogNameSize = 23;
  for (;;) {
    const std::size_t hole = pattern.find(kLog);
    const std::string_view fixed = pattern.substr(0, hole);
    if (!text.starts_with(fixed)) return false;
    text.remove_prefix(fixed.size());
    if (hole == std::string_view::npos) return text.empty();
    if (!qor_test::IsAutoLogName(text.substr(0, kLogNameSize))) return false;
    text.remove_prefix(kLogNameSize);
    pattern.remove_prefix(hole + kLog.size());
  }
}

bool OnTmpfs(const std::string& path) {
  struct statfs status {};
  return statfs(path.c_str(), &status) == 0 && status.f_type == kTmpfsMagic;
}

// A file long to copy and small on disk: 8 GiB, sparse, with a block of data
// in every MiB (a copy keeps the holes and moves the data extent by extent),
// so a copy is far from done when a signal comes, whatever the machine.
void WriteLongCopy(const std::string& path) {
  qor_test::WriteFile(path, "");
  constexpr off_t kSize = off_t{8} << 30;
  fs::resize_file(path, kSize);
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'd');
  for (off_t at = 0; at < kSize; at += off_t{1} << 20) {
    ASSERT_EQ(pwrite(fd, block.data(), block.size(), at), 4096);
  }
  close(fd);
}

// The copy is under way once the program holds a file of the mirror other
// than stale.txt open with a length (a copy has no name there until it is
// complete; the job's empty probe of the mirror's file system comes and goes
// before).
bool CopyUnderWay(pid_t child, const std::string& mirror) {
  const std::string inMirror = fs::canonical(mirror).native() + "/";
  std::error_code ignored;
  for (const auto& descriptor :
       fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", ignored)) {
    const std::string target = fs::read_symlink(descriptor.path(), ignored).native();
    if (target.starts_with(inMirror) && !target.starts_with(inMirror + "stale.txt") &&
        fs::file_size(descriptor.path(), ignored) > 0 && !ignored) {
      return true;
    }
  }
  return false;
}

// A program copy with a master and a mirror beside it, in a folder of its own.
class ToolRun {
 public:
  ToolRun()
      : program_(qor_test::CopyExecutable(qor_test::ProgramUnderTest(), dir_.Path())),
        master_(dir_.Sub("master")),
        mirror_(dir_.Sub("mirror")) {
    qor_test::MakeDirs(master_);
    qor_test::MakeDirs(mirror_);
  }

  ProcessResult Run(std::vector<std::string> arguments, ProcessOptions options = {}) const {
    options.Arguments = std::move(arguments);
    options.Environment.emplace("XDG_RUNTIME_DIR", std::nullopt);
    const ProcessResult result = qor_test::RunProcess(program_, options);
    EXPECT_TRUE(result.Exited) << "signal " << result.Signal
                               << (result.TimedOut ? ", timed out" : "") << "\n"
                               << result.Errors;
    return result;
  }

  // The lines of the one log beside the program; fails the test when there is
  // not exactly one.
  std::vector<std::u16string> Log() const {
    const std::vector<std::string> logs = LogFiles(dir_.Path());
    EXPECT_EQ(logs.size(), 1u);
    return logs.size() == 1 ? LogBody(dir_.Sub(logs[0])) : std::vector<std::u16string>{};
  }

  const TempDir& Dir() const { return dir_; }
  const std::string& Program() const { return program_; }
  const std::string& Master() const { return master_; }
  const std::string& Mirror() const { return mirror_; }

 private:
  TempDir dir_;
  std::string program_;
  std::string master_;
  std::string mirror_;
};

TEST(CommandLineTool, HelpAndVersionGoToStandardOutputAndRunNothing) {
  const char* const kOptions[] = {
      "/APPEND", "/MODE=n", "/DOS=", "/CASE=", "/ROOT=", "/EMPTY=", "/LOG=", "--help", "--version"};
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;  // "M" and "R": the master and mirror
  } kHelp[] = {
      {"--help", {"--help"}},
      {"-h", {"-h"}},
      {"/?", {"/?"}},
      {"among the options", {"M", "R", "/APPEND", "--help"}},
  };
  for (const auto& c : kHelp) {
    SCOPED_TRACE(c.Name);
    const ToolRun run;
    qor_test::WriteFile(run.Master() + "/file.txt", "x");
    std::vector<std::string> arguments;
    for (const std::string& argument : c.Arguments) {
      arguments.push_back(argument == "M"   ? run.Master()
                          : argument == "R" ? run.Mirror()
                                            : argument);
    }
    const ProcessResult result = run.Run(arguments);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Errors, "");
    EXPECT_TRUE(result.Output.starts_with("Usage:")) << result.Output;
    for (const char* option : kOptions) {
      EXPECT_NE(result.Output.find(option), std::string::npos) << option;
    }
    for (const char* code : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  "}) {
      EXPECT_NE(result.Output.find(code), std::string::npos) << "exit code" << code;
    }
    EXPECT_NE(result.Output.find("$XDG_STATE_HOME/qormirror/"), std::string::npos);
    EXPECT_TRUE(Tree(run.Mirror()).empty());
    EXPECT_TRUE(LogFiles(run.Dir().Path()).empty());
  }

  const ToolRun run;
  const ProcessResult version = run.Run({"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Output, "qormirror " QOR_MIRROR_VERSION "\n");
  EXPECT_EQ(version.Errors, "");
}

// A parameter after the two directories that is no option stops the run
// before anything happens: a mistyped /APPEND must not become a full mirror.
TEST(CommandLineTool, AParameterThatIsNoOptionIsRefusedWithTheUsageAndExitCode2) {
  for (const char* parameter :
       {"/APEND", "/APPEND=TRUE", "/MODE=4", "/MODE=two", "/MODE=", "/LOG=maybe", "/ROOT=YES",
        "/DOS = TRUE", "-x", "third-directory", "/backup"}) {
    SCOPED_TRACE(parameter);
    const ToolRun run;
    qor_test::WriteFile(run.Master() + "/new.txt", "new");
    qor_test::WriteFile(run.Mirror() + "/kept.txt", "kept");
    const ProcessResult result = run.Run({run.Master(), run.Mirror(), "/MODE=0", parameter});
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_TRUE(result.Errors.starts_with(std::string("qormirror: option not understood - ") +
                                          parameter + "\n"))
        << result.Errors;
    EXPECT_NE(result.Errors.find("\nUsage:"), std::string::npos);
    EXPECT_EQ(result.Output, "");
    EXPECT_EQ(Tree(run.Mirror()), (Entries{{"kept.txt", "kept"}}));
    EXPECT_TRUE(LogFiles(run.Dir().Path()).empty());
  }
}

// Options stand anywhere and "--" ends them; one directory, options without
// directories, an unknown option before the directories, or a directory too
// many are refused before anything is touched, naming the parameter.
TEST(CommandLineTool, OptionsStandAnywhereAndAWrongCountOfDirectoriesIsRefused) {
  const Entries kAppended{{"kept.txt", "kept"}, {"new.txt", "new"}};
  const Entries kUntouched{{"kept.txt", "kept"}};
  const struct {
    std::vector<std::string> Arguments;  // "M" and "R": the master and mirror
    int ExitCode;
    std::string Error;  // the first line on standard error, "M" for the master
    Entries Mirror;
  } kCases[] = {
      {{"/APPEND", "M", "R"}, 0, "", kAppended},
      {{"M", "/append", "R"}, 0, "", kAppended},
      {{"-q", "M", "R", "/APPEND"}, 0, "", kAppended},
      {{"/APPEND", "--", "M", "R"}, 0, "", kAppended},
      {{"-n", "M", "R"}, 2, "qormirror: option not understood - -n", kUntouched},
      {{"/APEND", "M", "R"}, 2, "qormirror: option not understood - /APEND", kUntouched},
      {{"M", "R", "--", "/APPEND"}, 2, "qormirror: option not understood - /APPEND", kUntouched},
      {{"M"},
       2,
       "qormirror: the mirror directory is missing - M is the only directory given",
       kUntouched},
      {{"/APPEND"},
       2,
       "qormirror: the directories are missing - /APPEND is an option of an unattended run: "
       "MASTER MIRROR",
       kUntouched},
  };
  for (const auto& c : kCases) {
    const ToolRun run;
    std::vector<std::string> arguments;
    std::string trace;
    for (const std::string& argument : c.Arguments) {
      arguments.push_back(argument == "M"   ? run.Master()
                          : argument == "R" ? run.Mirror()
                                            : argument);
      trace += argument + " ";
    }
    SCOPED_TRACE(trace);
    qor_test::WriteFile(run.Master() + "/new.txt", "new");
    qor_test::WriteFile(run.Mirror() + "/kept.txt", "kept");
    const ProcessResult result = run.Run(arguments);
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Errors;
    std::string error = c.Error;
    if (const std::size_t at = error.find(" M "); at != std::string::npos) {
      error.replace(at + 1, 1, run.Master());
    }
    const std::vector<std::string> errors = qor_test::TextLines(result.Errors);
    EXPECT_EQ(errors.empty() ? "" : errors[0], error);
    EXPECT_EQ(Tree(run.Mirror()), c.Mirror);
    EXPECT_EQ(result.Output, "");
  }
}

// SIGTERM, SIGINT and SIGHUP during the copy of a large file cancel the job as
// the Cancel button does: the partial copy is removed, the log is written and
// says why the job stopped, and the exit code is 3.
TEST(CommandLineTool, AStopSignalDuringALargeCopyCancelsTheJobAndEndsWith3) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const ToolRun run;
    ASSERT_NO_FATAL_FAILURE(WriteLongCopy(run.Master() + "/big.bin"));
    qor_test::WriteFile(run.Mirror() + "/stale.txt", "deleted before the copy");
    bool signalled = false;
    ProcessOptions options;
    options.WhileRunning = [&](pid_t child) {
      if (!CopyUnderWay(child, run.Mirror())) return false;
      kill(child, signal);
      signalled = true;
      return true;
    };
    const ProcessResult result = run.Run({run.Master(), run.Mirror()}, options);
    ASSERT_TRUE(signalled);
    EXPECT_EQ(result.ExitCode, 3);
    // Said on standard error, though it is no terminal here: a plain file.
    EXPECT_TRUE(result.Errors.starts_with("qormirror: cancelled: copied 0, deleted 1, "))
        << result.Errors;
    EXPECT_EQ(qor_test::TextLines(result.Errors).size(), 1u) << result.Errors;
    EXPECT_TRUE(Tree(run.Mirror()).empty()) << "no partial copy, no temporary file";
    const std::vector<std::u16string> lines = run.Log();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), u"File is deleted - " + qor_test::Wide(run.Mirror()) + u"/stale.txt");
    EXPECT_EQ(lines[lines.size() - 2], u"Process canceled");
    EXPECT_EQ(lines.back(), u"");
    EXPECT_FALSE(qor_test::Contains(lines, u"Mirror (full) finished"));
  }
}

// timeout(1) sends its signal to the program and then again to the process
// group the program is in: one stop, which cancels the job, the log written.
TEST(CommandLineTool, TheSameStopSentToTheProcessAndItsGroupIsOneStop) {
  const ToolRun run;
  ASSERT_NO_FATAL_FAILURE(WriteLongCopy(run.Master() + "/big.bin"));
  ProcessOptions options;
  options.OwnProcessGroup = true;
  bool signalled = false;
  options.WhileRunning = [&](pid_t child) {
    if (!CopyUnderWay(child, run.Mirror())) return false;
    kill(child, SIGTERM);
    kill(-child, SIGTERM);
    signalled = true;
    return true;
  };
  const ProcessResult result = run.Run({run.Master(), run.Mirror()}, options);
  ASSERT_TRUE(signalled);
  EXPECT_EQ(result.ExitCode, 3) << "ended by the signal itself: " << result.Signal;
  const std::vector<std::u16string> lines = run.Log();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], u"Process canceled");
  EXPECT_TRUE(Tree(run.Mirror()).empty()) << "no partial copy, no temporary file";
}

// The log goes to the state folder when the program's folder cannot take it
// (run as nobody, for whom the bits bind), or when the program is installed
// in a bin folder; the exit code is 1 when no place takes it.
TEST(CommandLineTool, TheLogGoesToTheStateFolderWhenTheProgramsFolderCannotTakeIt) {
  struct Case {
    const char* Name;
    bool AsNobody;
    const char* ProgramFolder;                                      // below the run's folder
    std::map<std::string, std::optional<std::string>> Environment;  // "{run}": the run's folder
    const char* StateFolder;  // where the log must be; empty: nowhere
    int ExitCode;
    const char* Error;  // what standard error says, as a pattern; empty: nothing
  };
  const Case kCases[] = {
      {"a folder the user cannot write",
       true,
       "program",
       {{"XDG_STATE_HOME", "{run}/state"}, {"HOME", "{run}/home"}},
       "state/qormirror",
       0,
       "qormirror: the log is in {run}/state/qormirror/{log} - {run}/program/{log}: Permission "
       "denied\n"},
      {"and a state folder that cannot be made",
       true,
       "program",
       {{"XDG_STATE_HOME", "{run}/plain-file/state"}, {"HOME", "{run}/home"}},
       "",
       1,
       "qormirror: the log could not be written - {run}/program/{log}: Permission denied; "
       "{run}/plain-file/state/qormirror/{log}: Not a directory\n"},
      {"an installed program",
       false,
       "usr/bin",
       {{"XDG_STATE_HOME", "{run}/state"}, {"HOME", "{run}/home"}},
       "state/qormirror",
       0,
       ""},
      {"an installed program, no XDG_STATE_HOME",
       false,
       "usr/bin",
       {{"XDG_STATE_HOME", std::nullopt}, {"HOME", "{run}/home"}},
       "home/.local/state/qormirror",
       0,
       ""},
      {"an installed program, a relative XDG_STATE_HOME",
       false,
       "usr/bin",
       {{"XDG_STATE_HOME", "state"}, {"HOME", "{run}/home"}},
       "home/.local/state/qormirror",
       0,
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    TempDir run;
    const auto inRun = [&](std::string text) {
      for (std::size_t at; (at = text.find("{run}")) != std::string::npos;) {
        text.replace(at, 5, run.Path());
      }
      return text;
    };
    // Readable for nobody all the way; the program's folder stays root's.
    ASSERT_EQ(chmod(run.Path().c_str(), 0755), 0);
    qor_test::MakeDirs(run.Sub(c.ProgramFolder));
    const std::string program =
        qor_test::CopyExecutable(qor_test::ProgramUnderTest(), run.Sub(c.ProgramFolder));
    qor_test::MakeDirs(run.Sub("master"));
    qor_test::WriteFile(run.Sub("master/file.txt"), "x");
    qor_test::MakeDirs(run.Sub("mirror"));
    qor_test::MakeDirs(run.Sub("state"));
    qor_test::MakeDirs(run.Sub("home"));
    qor_test::WriteFile(run.Sub("plain-file"), "not a folder");
    for (const char* own : {"mirror", "state", "home"}) {
      ASSERT_EQ(chown(run.Sub(own).c_str(), qor_test::kNobody, qor_test::kNobody), 0);
    }
    ProcessOptions options;
    options.Arguments = {run.Sub("master"), run.Sub("mirror")};
    options.AsNobody = c.AsNobody;
    options.WorkingDirectory = run.Path();
    options.Environment.emplace("XDG_RUNTIME_DIR", std::nullopt);
    for (const auto& [name, value] : c.Environment) {
      options.Environment[name] = value ? std::optional<std::string>(inRun(*value)) : std::nullopt;
    }
    const ProcessResult result = qor_test::RunProcess(program, options);
    ASSERT_TRUE(result.Exited) << result.Errors;
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Errors;
    EXPECT_EQ(Tree(run.Sub("mirror")), (Entries{{"file.txt", "x"}})) << "the mirror is made";
    EXPECT_TRUE(LogFiles(run.Sub(c.ProgramFolder)).empty());

    std::string logName;
    if (c.StateFolder[0] != '\0') {
      const std::vector<std::string> logs = LogFiles(run.Sub(c.StateFolder));
      ASSERT_EQ(logs.size(), 1u);
      logName = logs[0];
      EXPECT_TRUE(qor_test::Contains(LogBody(run.Sub(c.StateFolder) + "/" + logs[0]),
                                     u"Mirror (full) finished"));
      struct stat status {};
      ASSERT_EQ(stat(run.Sub(c.StateFolder).c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, 0700u) << "made private";
    }
    std::string error = inRun(c.Error);
    if (!logName.empty()) {
      for (std::size_t at; (at = error.find("{log}")) != std::string::npos;) {
        error.replace(at, 5, logName);
      }
    }
    // The name of a log that was never written is the start time's.
    EXPECT_TRUE(MatchesWithLogNames(result.Errors, error)) << result.Errors;
  }
}

// Only the program's name is handed to Qt: folders named like Qt's own
// options are folders once "--" ends the options.
TEST(CommandLineTool, FoldersNamedLikeQtOptionsAreFoldersAfterTheDoubleDash) {
  const struct {
    const char* Master;
    const char* Mirror;
  } kCases[] = {{"-platform", "--platform"}, {"-style", "-reverse"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Master);
    const ToolRun run;
    qor_test::MakeDirs(run.Dir().Sub(c.Master) + "/sub");
    qor_test::WriteFile(run.Dir().Sub(c.Master) + "/sub/file.txt", "x");
    qor_test::MakeDirs(run.Dir().Sub(c.Mirror));
    ProcessOptions fromTheRunsFolder;
    fromTheRunsFolder.WorkingDirectory = run.Dir().Path();
    const ProcessResult result = run.Run({"--", c.Master, c.Mirror}, fromTheRunsFolder);
    EXPECT_EQ(result.ExitCode, 0) << result.Errors;
    EXPECT_EQ(result.Errors, "");
    EXPECT_EQ(Tree(run.Dir().Sub(c.Mirror)), (Entries{{"sub", "dir"}, {"sub/file.txt", "x"}}));
  }
}

// A full mirror from an empty master onto a mirror with entries is refused:
// the master is most likely a disk that did not mount.
TEST(CommandLineTool, AnEmptyMasterDoesNotWipeTheMirrorUnlessAllowed) {
  const struct {
    const char* Name;
    std::vector<std::string> Options;
    Entries Master;
    Entries Mirror;
    int ExitCode;
    Entries MirrorAfter;
  } kCases[] = {
      {"refused", {}, {}, {{"kept.txt", "k"}}, 2, {{"kept.txt", "k"}}},
      {"allowed", {"/EMPTY=TRUE"}, {}, {{"kept.txt", "k"}}, 0, {}},
      {"allowed, lower case", {"/empty=true"}, {}, {{"kept.txt", "k"}}, 0, {}},
      {"refused again",
       {"/EMPTY=TRUE", "/EMPTY=FALSE"},
       {},
       {{"kept.txt", "k"}},
       2,
       {{"kept.txt", "k"}}},
      {"an append deletes nothing", {"/APPEND"}, {}, {{"kept.txt", "k"}}, 0, {{"kept.txt", "k"}}},
      {"an empty mirror too", {}, {}, {}, 0, {}},
      {"a hidden file is an entry", {}, {{".keep", "h"}}, {{"kept.txt", "k"}}, 0, {{".keep", "h"}}},
      {"a stopped run's leftover copy is no entry, and goes",
       {},
       {},
       {{".qormirror-0123456789abcdef.tmp", "partial"}},
       0,
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    const ToolRun run;
    for (const auto& [name, content] : c.Master)
      qor_test::WriteFile(run.Master() + "/" + name, content);
    for (const auto& [name, content] : c.Mirror)
      qor_test::WriteFile(run.Mirror() + "/" + name, content);
    std::vector<std::string> arguments{run.Master(), run.Mirror()};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    const ProcessResult result = run.Run(arguments);
    EXPECT_EQ(result.ExitCode, c.ExitCode);
    EXPECT_EQ(Tree(run.Mirror()), c.MirrorAfter);
    if (c.ExitCode == 2) {
      EXPECT_EQ(result.Errors, "qormirror: Master directory is empty - " + run.Master() +
                                   "/ (a disk that did not mount?) and a full mirror would empty " +
                                   run.Mirror() + "/; /EMPTY=TRUE allows it\n");
      EXPECT_EQ(run.Log(), std::vector<std::u16string>{u"Master directory is empty - " +
                                                       qor_test::Wide(run.Master()) + u"/"});
    } else {
      EXPECT_EQ(result.Errors, "");
    }
  }
}

// Exclusions, the compare that answers and the deletion limit, each with its
// exit code, what it leaves in the mirror and what it says on standard error.
// "{dir}" in an option stands for the run's own folder.
TEST(CommandLineTool, ExclusionsCompareAndDeletionLimitEndWithTheirExitCodes) {
  const struct {
    const char* Name;
    std::vector<std::string> Options;
    Entries Master;
    Entries Mirror;
    int ExitCode;
    Entries MirrorAfter;
    std::string Errors;  // "{dir}" as in the options
  } kCases[] = {
      {"excluded on both sides",
       {"/EXCLUDE=*.tmp", "/exclude=Cache/"},
       {{"a.txt", "a"}, {"b.tmp", "master"}, {"Cache/x", "x"}},
       {{"old.tmp", "o"}, {"b.tmp", "mirror"}, {"gone.txt", "g"}},
       0,
       {{"a.txt", "a"}, {"b.tmp", "mirror"}, {"old.tmp", "o"}},
       ""},
      {"patterns from a file, comments and blank lines skipped, then one taken back",
       {"/EXCLUDEFROM={dir}/list", "/EXCLUDE=!keep.log"},
       {{"a.log", "a"}, {"keep.log", "k"}, {"#a", "a"}, {"# logs", "l"}},
       {},
       0,
       {{"keep.log", "k"}, {"# logs", "l"}},
       ""},
      {"a pattern that cannot be parsed",
       {"/EXCLUDE=*.o", "/EXCLUDE=[abc"},
       {{"a.txt", "a"}},
       {{"gone.txt", "g"}},
       2,
       {{"gone.txt", "g"}},
       "qormirror: Exclusion pattern refused, "},
      {"an exclusion file that cannot be read",
       {"/EXCLUDEFROM={dir}/missing"},
       {{"a.txt", "a"}},
       {{"gone.txt", "g"}},
       2,
       {{"gone.txt", "g"}},
       "qormirror: Exclusion file cannot be read - {dir}/missing\n"},
      {"compare, the same",
       {"/COMPARE"},
       {{"a.txt", "a"}},
       {{"a.txt", "a"}},
       0,
       {{"a.txt", "a"}},
       ""},
      {"compare, different",
       {"/COMPARE", "/MODE=2"},
       {{"a.txt", "a"}},
       {{"a.txt", "b"}},
       4,
       {{"a.txt", "b"}},
       ""},
      {"compare, a mirror entry alone",
       {"/APPEND", "/compare"},
       {},
       {{"x", "x"}},
       4,
       {{"x", "x"}},
       ""},
      {"compare, the difference excluded",
       {"/COMPARE", "/EXCLUDE=x"},
       {},
       {{"x", "x"}},
       0,
       {{"x", "x"}},
       ""},
      {"over the deletion limit",
       {"/MAXDELETE=1"},
       {{"a.txt", "a"}, {"new", "n"}},
       {{"a.txt", "a"}, {"d1", "1"}, {"d2", "2"}},
       2,
       {{"a.txt", "a"}, {"d1", "1"}, {"d2", "2"}},
       "qormirror: Too many entries to delete - 2 of 3 in the mirror, the limit is 1\n"},
      {"within the deletion limit",
       {"/MAXDELETE=67%"},
       {{"a.txt", "a"}, {"new", "n"}},
       {{"a.txt", "a"}, {"d1", "1"}, {"d2", "2"}},
       0,
       {{"a.txt", "a"}, {"new", "n"}},
       ""},
      {"a versions folder inside the master",
       {"/VERSIONS={dir}/master/old"},
       {{"a.txt", "a"}},
       {{"gone.txt", "g"}},
       2,
       {{"gone.txt", "g"}},
       "qormirror: Versions folder is inside the master directory - {dir}/master/old\n"},
      {"a versions folder inside the mirror",
       {"/VERSIONS={dir}/mirror/old"},
       {{"a.txt", "a"}},
       {{"gone.txt", "g"}},
       2,
       {{"gone.txt", "g"}},
       "qormirror: Versions folder is inside the mirror directory - {dir}/mirror/old\n"},
  };
  const auto withDir = [](std::string text, const std::string& dir) {
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) {
      text.replace(at, 5, dir);
    }
    return text;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    const ToolRun run;
    const std::string dir = run.Dir().Path();
    qor_test::WriteFile(dir + "/list", "# logs\n\n*.log\n\\#a\n");
    for (const auto& [name, content] : c.Master) {
      fs::create_directories(fs::path(run.Master() + "/" + name).parent_path());
      qor_test::WriteFile(run.Master() + "/" + name, content);
    }
    for (const auto& [name, content] : c.Mirror) {
      qor_test::WriteFile(run.Mirror() + "/" + name, content);
    }
    std::vector<std::string> arguments{run.Master(), run.Mirror()};
    for (const std::string& option : c.Options) arguments.push_back(withDir(option, dir));
    const ProcessResult result = run.Run(arguments);
    EXPECT_EQ(result.ExitCode, c.ExitCode);
    Entries mirrorAfter = Tree(run.Mirror());
    std::erase_if(mirrorAfter, [](const auto& entry) { return entry.second == "dir"; });
    EXPECT_EQ(mirrorAfter, c.MirrorAfter);
    const std::string errors = withDir(c.Errors, dir);
    if (errors.empty() || errors.ends_with("\n")) {
      EXPECT_EQ(result.Errors, errors);
    } else {
      EXPECT_TRUE(result.Errors.starts_with(errors)) << result.Errors;
    }
    // The log holds what standard error said, and an exclusion run says what it left out.
    const std::vector<std::u16string> log = run.Log();
    if (c.ExitCode == 2) {
      const std::string said = result.Errors.substr(11, result.Errors.size() - 12);
      EXPECT_TRUE(qor_test::Contains(log, qor_test::Wide(said))) << result.Errors;
    }
  }
}

// A run with versions moves what it deletes and replaces into a run folder,
// says so in the log, and removes the run folders older than the days to keep.
TEST(CommandLineTool, AVersionsRunKeepsWhatItDeletesAndReplaces) {
  const ToolRun run;
  const std::string versions = run.Dir().Sub("versions");
  qor_test::WriteFile(run.Master() + "/a.txt", "the new a");
  qor_test::WriteFile(run.Mirror() + "/a.txt", "old a");
  qor_test::WriteFile(run.Mirror() + "/gone.txt", "g");
  fs::create_directories(versions + "/2001-01-01 000000");
  const ProcessResult result =
      run.Run({run.Master(), run.Mirror(), "/VERSIONS=" + versions, "/KEEPDAYS=7", "/VERIFY"});
  EXPECT_EQ(result.ExitCode, 0) << result.Errors;
  EXPECT_EQ(Tree(run.Mirror()), (Entries{{"a.txt", "the new a"}}));
  const Entries kept = Tree(versions);
  ASSERT_EQ(kept.size(), 3u) << ::testing::PrintToString(kept);  // the run folder and two files
  const std::string runFolder = kept.begin()->first;
  QORLocalTime start;
  EXPECT_TRUE(QORParseRunFolderName(qor_test::Wide(runFolder), &start)) << runFolder;
  EXPECT_EQ(kept, (Entries{{runFolder, "dir"},
                           {runFolder + "/a.txt", "old a"},
                           {runFolder + "/gone.txt", "g"}}));
  const std::vector<std::u16string> log = run.Log();
  EXPECT_TRUE(qor_test::Contains(
      log, u"File is moved to versions - " + qor_test::Wide(run.Mirror()) + u"/gone.txt"));
  EXPECT_TRUE(qor_test::Contains(
      log, u"Replaced file is moved to versions - " + qor_test::Wide(run.Mirror()) + u"/a.txt"));
  EXPECT_TRUE(qor_test::Contains(
      log, u"Old versions are removed - " + qor_test::Wide(versions) + u"/2001-01-01 000000"));
}

// Without /DOS the rule follows the two file systems: on when either lies on
// a FAT, removable, network, CD or RAM drive, off for two fixed disks. A RAM
// disk (tmpfs) is the drive of that kind every machine can offer.
TEST(CommandLineTool, TheDosRuleFollowsTheFileSystemsUnlessGiven) {
  const std::string disk = fs::temp_directory_path().string();
  if (OnTmpfs(disk) || !OnTmpfs("/dev/shm")) {
    GTEST_SKIP() << "needs a temporary folder on a disk and /dev/shm on tmpfs";
  }
  constexpr std::time_t kTime = 1700000000;
  const struct {
    const char* Name;
    bool MirrorInRam;
    std::vector<std::string> Options;
    bool Dos;
  } kCases[] = {
      {"disk to disk", false, {}, false},
      {"disk to RAM", true, {}, true},
      {"disk to RAM, exact times asked", true, {"/DOS=FALSE"}, false},
      {"disk to disk, DOS times asked", false, {"/dos=true"}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    const ToolRun run;
    std::string ram = "/dev/shm/qor-window-XXXXXX";
    ASSERT_NE(mkdtemp(ram.data()), nullptr);
    const std::string mirror = c.MirrorInRam ? ram : run.Mirror();
    // Same sizes; one file an hour newer (a daylight-saving shift), one a
    // second newer (FAT's two-second steps).
    for (const auto& [name, delta] : {std::pair{"hour.txt", 3600}, std::pair{"second.txt", 1}}) {
      qor_test::WriteFile(run.Master() + "/" + name, "same");
      qor_test::WriteFile(mirror + "/" + name, "same");
      qor_test::SetModified(run.Master() + "/" + name, kTime + delta);
      qor_test::SetModified(mirror + "/" + name, kTime);
    }
    std::vector<std::string> arguments{run.Master(), mirror};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    const ProcessResult result = run.Run(arguments);
    EXPECT_EQ(result.ExitCode, 0) << result.Errors;
    std::vector<std::u16string> copied;
    for (const std::u16string& line : run.Log()) {
      if (line.starts_with(u"File is copied - ")) copied.push_back(line);
    }
    const std::u16string prefix = u"File is copied - " + qor_test::Wide(mirror) + u"/";
    const std::vector<std::u16string> expected =
        c.Dos ? std::vector<std::u16string>{}
              : std::vector<std::u16string>{prefix + u"hour.txt", prefix + u"second.txt"};
    EXPECT_EQ(copied, expected);
    fs::remove_all(ram);
  }
}

// On a terminal the run draws one progress line in place (never wider than
// the terminal, the item elided) and ends with a summary line.
TEST(CommandLineTool, OnATerminalAProgressLineAndASummaryAreShown) {
  constexpr int kColumns = 60;
  const ToolRun run;
  const std::string deep = run.Master() + "/" + std::string(100, 'd');
  qor_test::MakeDirs(deep);
  for (int i = 0; i < 30; ++i) {
    qor_test::WriteFile(deep + "/" + std::string(80, 'f') + std::to_string(i),
                        qor_test::RandomBytes(100000, static_cast<unsigned>(i)));
  }
  qor_test::WriteFile(run.Mirror() + "/stale.txt", "s");
  ProcessOptions options;
  options.TerminalColumns = kColumns;
  const ProcessResult result = run.Run({run.Master(), run.Mirror()}, options);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_EQ(Tree(run.Mirror()), Tree(run.Master()));

  // Every draw starts by going back to the start of the line and erasing it.
  constexpr std::string_view kRedraw = "\r\x1b[K";
  std::vector<std::string> draws;
  for (std::size_t at = result.Output.find(kRedraw); at != std::string::npos;) {
    const std::size_t next = result.Output.find(kRedraw, at + kRedraw.size());
    draws.push_back(result.Output.substr(at + kRedraw.size(), next - at - kRedraw.size()));
    at = next;
  }
  ASSERT_GE(draws.size(), 2u) << result.Output;
  EXPECT_TRUE(result.Output.starts_with(kRedraw)) << "nothing before the first progress line";
  const std::string& summary = draws.back();
  EXPECT_TRUE(summary.starts_with(
      "qormirror: finished: copied 30, deleted 1, created 1, errors 0, 3.00 MB in "))
      << summary;
  EXPECT_TRUE(summary.ends_with(" s\r\n")) << summary;
  draws.pop_back();
  draws.erase(std::remove(draws.begin(), draws.end(), ""), draws.end());  // erased, not drawn
  ASSERT_FALSE(draws.empty());
  for (const std::string& draw : draws) {
    // " 42% | 12/30 files, 1.2 MB/3.0 MB | /the/item"
    EXPECT_TRUE(draw.size() > 7 && draw[3] == '%' && draw.substr(4, 3) == " | ") << draw;
    EXPECT_TRUE(draw.find(" files, ") != std::string::npos) << draw;
    EXPECT_EQ(draw.find('\n'), std::string::npos) << draw;
    EXPECT_TRUE(qor_test::IsUtf8(draw));
    std::size_t columns = 0;
    for (const char byte : draw) columns += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    EXPECT_LT(columns, static_cast<std::size_t>(kColumns)) << draw;
  }
}

// What the run says is chosen: -v puts every line of the log on standard
// output, -q leaves nothing but errors even on a terminal, /LOGFILE appends
// the log to a file of the user's choosing, /SUMMARY=JSON ends with one JSON
// object that stays valid whatever the names hold.
TEST(CommandLineTool, OutputIsChosenByQuietVerboseLogFileAndSummary) {
  {
    SCOPED_TRACE("-v");
    const ToolRun run;
    qor_test::WriteFile(run.Master() + "/a.txt", "a");
    qor_test::WriteFile(run.Mirror() + "/stale.txt", "s");
    const ProcessResult result = run.Run({"-v", run.Master(), run.Mirror()});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Errors, "");
    std::vector<std::string> output = qor_test::TextLines(result.Output);
    ASSERT_EQ(output.size(), 4u) << result.Output;
    EXPECT_TRUE(qor_test::IsRunHeader(qor_test::Wide(output[0]))) << output[0];
    output.erase(output.begin());
    EXPECT_EQ(output, (std::vector<std::string>{"File is deleted - " + run.Mirror() + "/stale.txt",
                                                "File is copied - " + run.Mirror() + "/a.txt",
                                                "Mirror (full) finished"}));
  }
  {
    SCOPED_TRACE("-q on a terminal");
    const ToolRun run;
    qor_test::WriteFile(run.Master() + "/a.txt", "a");
    ProcessOptions onTerminal;
    onTerminal.TerminalColumns = 80;
    const ProcessResult result = run.Run({run.Master(), run.Mirror(), "/QUIET"}, onTerminal);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Output, "") << "no progress line, no summary";
    EXPECT_EQ(Tree(run.Mirror()), (Entries{{"a.txt", "a"}}));
  }
  {
    SCOPED_TRACE("/LOGFILE, twice");
    const ToolRun run;
    qor_test::WriteFile(run.Master() + "/a.txt", "a");
    const std::string logFile = run.Dir().Sub("my log.txt");
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(run.Run({run.Master(), run.Mirror(), "/LOGFILE=" + logFile}).ExitCode, 0);
    }
    EXPECT_TRUE(LogFiles(run.Dir().Path()).empty()) << "no automatic log besides";
    const std::vector<std::u16string> lines = qor_test::LogLines(logFile);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_TRUE(qor_test::IsRunHeader(lines[0]));
    EXPECT_EQ(lines[1], u"File is copied - " + qor_test::Wide(run.Mirror()) + u"/a.txt");
    EXPECT_EQ(lines[2], u"Mirror (full) finished");
    EXPECT_EQ(lines[3], u"");
    EXPECT_EQ(lines[4], std::u16string(60, u'-'));
    EXPECT_TRUE(qor_test::IsRunHeader(lines[5]));
    EXPECT_EQ(lines[6], u"Mirror (full) finished");
    EXPECT_EQ(lines[7], u"");
  }
  {
    SCOPED_TRACE("/SUMMARY=JSON");
    const ToolRun run;
    const std::string master = run.Dir().Sub("caf\xE9 \"q\"\\");
    qor_test::MakeDirs(master);
    qor_test::WriteFile(master + "/a.txt", "abc");
    qor_test::WriteFile(run.Mirror() + "/stale.txt", "s");
    const ProcessResult result = run.Run({master, run.Mirror(), "/summary=json", "/MODE=0"});
    EXPECT_EQ(result.ExitCode, 0);
    ASSERT_TRUE(qor_test::IsUtf8(result.Output));
    const std::string& json = result.Output;
    const std::size_t seconds = json.find(",\"seconds\":");
    ASSERT_NE(seconds, std::string::npos) << json;
    const std::size_t secondsEnd = json.find(',', seconds + 1);
    EXPECT_EQ(json.substr(0, seconds) + json.substr(secondsEnd),
              "{\"job\":\"full\",\"master\":\"" + run.Dir().Path() +
                  "/caf\\\\xE9 \\\"q\\\"\\\\\",\"mirror\":\"" + run.Mirror() +
                  "\",\"options\":[\"/summary=json\",\"/MODE=0\"],\"result\":\"finished\","
                  "\"copied\":1,\"deleted\":1,\"created\":0,\"changed\":0,\"failed\":0,"
                  "\"bytes\":3,\"exit_code\":0}\n");
    const std::string figure = json.substr(seconds + 11, secondsEnd - seconds - 11);
    EXPECT_EQ(figure.find_first_not_of("0123456789."), std::string::npos) << figure;
  }
}

// An installed program keeps the newest automatic logs in the state folder,
// 100 unless /KEEPLOGS says otherwise (0: all); other files there stay.
TEST(CommandLineTool, OldLogsInTheStateFolderAreRemovedBeyondTheNewest) {
  const struct {
    const char* Option;
    std::vector<std::string> Kept;  // of the logs there before
  } kCases[] = {
      {"/KEEPLOGS=3", {"2001-01-01-00-00-03.txt", "2001-01-01-00-00-03-2.txt"}},
      {"/KEEPLOGS=0",
       {"2001-01-01-00-00-01.txt", "2001-01-01-00-00-02.txt", "2001-01-01-00-00-03.txt",
        "2001-01-01-00-00-03-2.txt"}},
      {"/KEEPLOGS=100",
       {"2001-01-01-00-00-01.txt", "2001-01-01-00-00-02.txt", "2001-01-01-00-00-03.txt",
        "2001-01-01-00-00-03-2.txt"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Option);
    TempDir run;
    qor_test::MakeDirs(run.Sub("usr/bin"));
    const std::string program =
        qor_test::CopyExecutable(qor_test::ProgramUnderTest(), run.Sub("usr/bin"));
    const std::string state = run.Sub("state/qormirror");
    qor_test::MakeDirs(state);
    for (const char* name : {"2001-01-01-00-00-03-2.txt", "2001-01-01-00-00-01.txt",
                             "2001-01-01-00-00-03.txt", "2001-01-01-00-00-02.txt", "notes.txt"}) {
      qor_test::WriteFile(state + "/" + name, "old");
    }
    qor_test::MakeDirs(run.Sub("master"));
    qor_test::MakeDirs(run.Sub("mirror"));
    ProcessOptions options;
    options.Arguments = {run.Sub("master"), run.Sub("mirror"), c.Option};
    options.Environment = {{"XDG_STATE_HOME", run.Sub("state")}, {"XDG_RUNTIME_DIR", std::nullopt}};
    const ProcessResult result = qor_test::RunProcess(program, options);
    ASSERT_TRUE(result.Exited);
    EXPECT_EQ(result.ExitCode, 0) << result.Errors;
    std::vector<std::string> logs = LogFiles(state);
    ASSERT_FALSE(logs.empty());
    EXPECT_FALSE(logs.back().starts_with("2001-")) << "this run's log stays";
    logs.pop_back();
    std::vector<std::string> kept = c.Kept;
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(logs, kept);
    EXPECT_TRUE(qor_test::Exists(state + "/notes.txt"));
  }
}

// An error line ends with the system's reason, after the path: here a
// deletion the mirror's directory refuses to a user who may not write it.
TEST(CommandLineTool, AnErrorLineCarriesTheSystemsReason) {
  TempDir run;
  ASSERT_EQ(chmod(run.Path().c_str(), 0755), 0);
  const std::string program = qor_test::CopyExecutable(qor_test::ProgramUnderTest(), run.Path());
  qor_test::MakeDirs(run.Sub("master"));
  qor_test::MakeDirs(run.Sub("mirror"));
  qor_test::MakeDirs(run.Sub("home"));
  ASSERT_EQ(chown(run.Sub("home").c_str(), qor_test::kNobody, qor_test::kNobody), 0);
  for (const char* side : {"master", "mirror"}) {
    qor_test::WriteFile(run.Sub(side) + "/same.txt", "same");
    qor_test::SetModified(run.Sub(side) + "/same.txt", 1700000000);
  }
  qor_test::WriteFile(run.Sub("mirror/stale.txt"), "stale");
  ProcessOptions options;
  options.Arguments = {run.Sub("master"), run.Sub("mirror"), "/LOG=FALSE"};
  options.AsNobody = true;
  options.Environment = {{"HOME", run.Sub("home")},
                         {"XDG_STATE_HOME", std::nullopt},
                         {"XDG_RUNTIME_DIR", std::nullopt}};
  const ProcessResult result = qor_test::RunProcess(program, options);
  ASSERT_TRUE(result.Exited) << result.Errors;
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Errors, "qormirror: Error deleting file - " + run.Sub("mirror/stale.txt") +
                               " (Permission denied)\n");
  EXPECT_TRUE(qor_test::Exists(run.Sub("mirror/stale.txt")));
}

}  // namespace
