// The command line read into one value: the options over the shared
// defaults, the requests for help and version, and what is not understood.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include "control/tests/test_support.h"

namespace {

// What a command line should give; the default is two directories and nothing else.
struct Expected {
  JobType Job = JobMirrorFull;
  bool WriteLog = true;
  QORJobSetup Setup;
  bool DosTimeGiven = false;
  std::vector<std::u16string> NotUnderstood;
  std::vector<QORExclusionOption> Exclusions;

  Expected Append() const {
    return With([](Expected& e) { e.Job = JobMirrorAppend; });
  }
  Expected Compare() const {
    return With([](Expected& e) { e.Job = JobCompare; });
  }
  Expected Excluding(std::vector<QORExclusionOption> options) const {
    return With([&](Expected& e) { e.Exclusions = options; });
  }
  Expected MaxDelete(std::uint64_t value, bool percent) const {
    return With([=](Expected& e) { e.Setup.MaxDelete = {.Value = value, .Percent = percent}; });
  }
  Expected Keeping(std::int32_t place, std::u16string folder = {}, std::int32_t days = -1) const {
    return With([&](Expected& e) {
      e.Setup.Keep = {.Place = place, .VersionsFolder = folder, .KeepDays = days};
    });
  }
  // /KEEPDAYS=3 read, then refused for want of /VERSIONS.
  Expected With3Days() const {
    return With([](Expected& e) { e.Setup.Keep.KeepDays = 3; });
  }
  Expected Verifying() const {
    return With([](Expected& e) { e.Setup.Verify = true; });
  }
  Expected Calls(std::int32_t calls) const {
    return With([=](Expected& e) { e.Setup.CallsInFlight = calls; });
  }
  Expected NoLog() const {
    return With([](Expected& e) { e.WriteLog = false; });
  }
  Expected Type(int type) const {
    return With([=](Expected& e) { e.Setup.CompareType = type; });
  }
  Expected RootIs(bool on) const {
    return With([=](Expected& e) { e.Setup.DoNotModifyRoot = on; });
  }
  Expected CaseIs(bool on) const {
    return With([=](Expected& e) { e.Setup.CaseSensitive = on; });
  }
  Expected DosIs(bool on) const {
    return With([=](Expected& e) {
      e.Setup.DosTime = on;
      e.DosTimeGiven = true;
    });
  }
  Expected EmptyIs(bool on) const {
    return With([=](Expected& e) { e.Setup.AllowEmptyMaster = on; });
  }
  Expected Refusing(std::vector<std::u16string> parameters) const {
    return With([&](Expected& e) { e.NotUnderstood = parameters; });
  }

 private:
  template <class Change>
  Expected With(Change change) const {
    Expected copy = *this;
    change(copy);
    return copy;
  }
};
const Expected kPlain;

// Only a command line without parameters starts the window; one directory,
// or options without directories, make no job and are not understood, with
// the parameter the problem is seen at.
TEST(CommandLine, NoParametersStartTheWindowAndOneDirectoryOrBareOptionsMakeNoJob) {
  using enum QORDirectoriesProblem;
  const struct {
    std::vector<std::u16string> Parameters;
    QORDirectoriesProblem Problem;
    std::u16string ProblemParameter;
    std::vector<std::u16string> NotUnderstood;
  } kCases[] = {
      {{}, None, u"", {}},
      {{u"--"}, None, u"", {}},
      {{u"/only/one"}, OnlyOne, u"/only/one", {}},
      {{u"/APPEND", u"/only/one"}, OnlyOne, u"/only/one", {}},
      {{u"-n", u"/only/one"}, OnlyOne, u"/only/one", {u"-n"}},
      {{u"-q"}, OptionsWithout, u"-q", {}},
      {{u"/MODE=2", u"/APPEND"}, OptionsWithout, u"/MODE=2", {}},
      {{u"/APEND=1"}, None, u"", {u"/APEND=1"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.Parameters.size()) + " parameters");
    const QORCommandLine line = QORReadCommandLine(c.Parameters);
    EXPECT_FALSE(line.Unattended);
    EXPECT_EQ(line.Request, QORCommandRequest::Start);
    EXPECT_EQ(line.DirectoriesProblem, c.Problem);
    EXPECT_EQ(line.ProblemParameter, c.ProblemParameter);
    EXPECT_EQ(line.NotUnderstood, c.NotUnderstood);
    EXPECT_TRUE(line.MasterDir.empty());
  }
}

// Options stand before, between or after the two directories; "--" ends
// them; a parameter that begins with "/" is a directory unless it names an
// option or gives one a value; a directory too many is named, and of three
// the one written like an option's name is the mistake.
TEST(CommandLine, OptionsStandAnywhereAndDoubleDashEndsThem) {
  const struct {
    std::vector<std::u16string> Parameters;
    std::u16string Master, Mirror;
    JobType Job;
    std::vector<std::u16string> NotUnderstood;
  } kCases[] = {
      {{u"/APPEND", u"/m", u"/r"}, u"/m", u"/r", JobMirrorAppend, {}},
      {{u"/m", u"/append", u"/r"}, u"/m", u"/r", JobMirrorAppend, {}},
      {{u"/m", u"/r", u"/APPEND"}, u"/m", u"/r", JobMirrorAppend, {}},
      {{u"/backup", u"/data"}, u"/backup", u"/data", JobMirrorFull, {}},
      {{u"--", u"-platform", u"/APPEND"}, u"-platform", u"/APPEND", JobMirrorFull, {}},
      {{u"/COMPARE", u"--", u"--help", u"-r"}, u"--help", u"-r", JobCompare, {}},
      {{u"-", u"/r"}, u"-", u"/r", JobMirrorFull, {}},
      {{u"-n", u"t/m", u"t/r"}, u"t/m", u"t/r", JobMirrorFull, {u"-n"}},
      {{u"-platform", u"t/m", u"t/r"}, u"t/m", u"t/r", JobMirrorFull, {u"-platform"}},
      {{u"/m", u"/r", u"/third"}, u"/m", u"/r", JobMirrorFull, {u"/third"}},
      {{u"/APEND", u"/m/x", u"/r/y"}, u"/m/x", u"/r/y", JobMirrorFull, {u"/APEND"}},
      {{u"/m", u"/r", u"--", u"/APPEND"}, u"/m", u"/r", JobMirrorFull, {u"/APPEND"}},
  };
  for (const auto& c : kCases) {
    std::u16string joined;
    for (const auto& parameter : c.Parameters) joined += parameter + u" ";
    SCOPED_TRACE(qor_test::Narrow(joined));
    const QORCommandLine line = QORReadCommandLine(c.Parameters);
    EXPECT_EQ(line.Request, QORCommandRequest::Start);
    EXPECT_EQ(line.Unattended, true);
    EXPECT_EQ(line.MasterDir, c.Master);
    EXPECT_EQ(line.MirrorDir, c.Mirror);
    EXPECT_EQ(line.Job, c.Job);
    EXPECT_EQ(line.NotUnderstood, c.NotUnderstood);
    EXPECT_EQ(line.DirectoriesProblem, QORDirectoriesProblem::None);
  }
}

// What the run says and where its log goes: the last of -q and -v counts;
// a log file's name keeps its case; /SUMMARY knows JSON alone.
TEST(CommandLine, OutputOptions) {
  using enum QOROutputLevel;
  const struct {
    std::vector<std::u16string> Options;
    QOROutputLevel Output;
    std::u16string LogFile;
    bool SummaryJson;
    std::int64_t KeepLogs;
    std::vector<std::u16string> NotUnderstood;
  } kCases[] = {
      {{}, Normal, u"", false, 100, {}},
      {{u"-q"}, Quiet, u"", false, 100, {}},
      {{u"--quiet", u"/verbose"}, Verbose, u"", false, 100, {}},
      {{u"-v", u"/QUIET"}, Quiet, u"", false, 100, {}},
      {{u"--verbose"}, Verbose, u"", false, 100, {}},
      {{u"/LogFile=/Var/Log/Q.txt"}, Normal, u"/Var/Log/Q.txt", false, 100, {}},
      {{u"/LOGFILE="}, Normal, u"", false, 100, {u"/LOGFILE="}},
      {{u"/summary=json"}, Normal, u"", true, 100, {}},
      {{u"/SUMMARY=XML", u"/SUMMARY"}, Normal, u"", false, 100, {u"/SUMMARY=XML", u"/SUMMARY"}},
      {{u"/KEEPLOGS=0"}, Normal, u"", false, 0, {}},
      {{u"/KEEPLOGS=7"}, Normal, u"", false, 7, {}},
      {{u"/KEEPLOGS=-1", u"/KEEPLOGS=x", u"/KEEPLOGS="},
       Normal,
       u"",
       false,
       100,
       {u"/KEEPLOGS=-1", u"/KEEPLOGS=x", u"/KEEPLOGS="}},
      {{u"-qv", u"-Q"}, Normal, u"", false, 100, {u"-qv", u"-Q"}},
  };
  for (const auto& c : kCases) {
    std::vector<std::u16string> parameters{u"/m", u"/r"};
    parameters.insert(parameters.end(), c.Options.begin(), c.Options.end());
    std::u16string joined;
    for (const auto& option : c.Options) joined += option + u" ";
    SCOPED_TRACE(qor_test::Narrow(joined));
    const QORCommandLine line = QORReadCommandLine(parameters);
    EXPECT_EQ(line.Output, c.Output);
    EXPECT_EQ(line.LogFile, c.LogFile);
    EXPECT_EQ(line.SummaryJson, c.SummaryJson);
    EXPECT_EQ(line.KeepLogs, c.KeepLogs);
    EXPECT_EQ(line.NotUnderstood, c.NotUnderstood);
  }
}

// The run starts from the options every job starts from, the window's
// starting state among them: "Size+Time", the root guarded, names matched
// exactly, DOS times, no full mirror from an empty master.
TEST(CommandLine, WithoutOptionsTheRunTakesTheSharedDefaults) {
  const QORCommandLine line = QORReadCommandLine({u"/m", u"/r"});
  EXPECT_EQ(line.Setup, QORJobSetup{});
  EXPECT_EQ(line.Setup.CompareType, CompareSizeTime);
  EXPECT_TRUE(line.Setup.DoNotModifyRoot);
  EXPECT_TRUE(line.Setup.CaseSensitive);
  EXPECT_TRUE(line.Setup.DosTime);
  EXPECT_FALSE(line.Setup.AllowEmptyMaster);
  EXPECT_FALSE(line.DosTimeGiven) << "worked out from the drives";
  EXPECT_TRUE(line.WriteLog);
  EXPECT_EQ(line.Job, JobMirrorFull);
}

// A parameter that is no option of the table, or an option with a value
// outside it, is kept as not understood: the program refuses to run then.
TEST(CommandLine, OptionsAreComparedUpperCasedAndTheLastValueWins) {
  const struct {
    std::vector<std::u16string> Options;
    Expected Result;
  } kCases[] = {
      {{}, kPlain},
      {{u"/APPEND"}, kPlain.Append()},
      {{u"/append"}, kPlain.Append()},
      {{u"/APPEND=TRUE"}, kPlain.Refusing({u"/APPEND=TRUE"})},  // /APPEND takes no value
      {{u"/MODE=2"}, kPlain.Type(2)},
      {{u"/mode=0"}, kPlain.Type(0)},
      {{u"/MODE=+3"}, kPlain.Type(3)},
      {{u"/MODE=4"}, kPlain.Refusing({u"/MODE=4"})},
      {{u"/MODE=-1"}, kPlain.Refusing({u"/MODE=-1"})},
      {{u"/MODE=two"}, kPlain.Refusing({u"/MODE=two"})},
      {{u"/MODE="}, kPlain.Refusing({u"/MODE="})},
      {{u"/MODE=99999999999"}, kPlain.Refusing({u"/MODE=99999999999"})},
      {{u"/MODE=1", u"/MODE=3"}, kPlain.Type(3)},
      {{u"/LOG=FALSE"}, kPlain.NoLog()},
      {{u"/LOG=TRUE", u"/LOG=FALSE"}, kPlain.NoLog()},
      {{u"/log=false", u"/LOG=maybe"}, kPlain.NoLog().Refusing({u"/LOG=maybe"})},
      {{u"/ROOT=FALSE"}, kPlain.RootIs(false)},
      {{u"/ROOT=YES"}, kPlain.Refusing({u"/ROOT=YES"})},
      {{u"/CASE=true"}, kPlain.CaseIs(true)},
      {{u"/Case=False"}, kPlain.CaseIs(false)},
      {{u"/DOS=FALSE", u"/DOS=TRUE"}, kPlain.DosIs(true)},
      {{u"/EMPTY=TRUE"}, kPlain.EmptyIs(true)},
      {{u"/empty=true", u"/Empty=False"}, kPlain},
      {{u"/DOS = TRUE", u"/DOS=TRUE ", u"DOS=FALSE", u"/UNKNOWN=TRUE", u"-APPEND", u"junk"},
       kPlain.Refusing(
           {u"/DOS = TRUE", u"/DOS=TRUE ", u"DOS=FALSE", u"/UNKNOWN=TRUE", u"-APPEND", u"junk"})},
      {{u"/COMPARE"}, kPlain.Compare()},
      {{u"/compare", u"/APPEND"}, kPlain.Compare()},  // a compare never turns into a mirror
      {{u"/APPEND", u"/Compare"}, kPlain.Compare()},
      {{u"/COMPARE=TRUE"}, kPlain.Refusing({u"/COMPARE=TRUE"})},
      // Patterns and file names keep their case and add up in order.
      {{u"/EXCLUDE=*.TMP", u"/excludefrom=/Lists/One", u"/Exclude=!Keep.tmp"},
       kPlain.Excluding({{.FromFile = false, .Value = u"*.TMP"},
                         {.FromFile = true, .Value = u"/Lists/One"},
                         {.FromFile = false, .Value = u"!Keep.tmp"}})},
      {{u"/EXCLUDE=a=b"}, kPlain.Excluding({{.FromFile = false, .Value = u"a=b"}})},
      {{u"/EXCLUDE=", u"/EXCLUDEFROM="}, kPlain.Refusing({u"/EXCLUDE=", u"/EXCLUDEFROM="})},
      {{u"/MAXDELETE=0"}, kPlain.MaxDelete(0, false)},
      {{u"/maxdelete=250"}, kPlain.MaxDelete(250, false)},
      {{u"/MAXDELETE=100%"}, kPlain.MaxDelete(100, true)},
      {{u"/MAXDELETE=5%", u"/MAXDELETE=7"}, kPlain.MaxDelete(7, false)},
      {{u"/MAXDELETE=101%", u"/MAXDELETE=-1", u"/MAXDELETE=%", u"/MAXDELETE=1e3", u"/MAXDELETE=",
        u"/MAXDELETE=9999999999999999999"},
       kPlain.Refusing({u"/MAXDELETE=101%", u"/MAXDELETE=-1", u"/MAXDELETE=%", u"/MAXDELETE=1e3",
                        u"/MAXDELETE=", u"/MAXDELETE=9999999999999999999"})},
      // The versions folder keeps its case; the last of /VERSIONS and /TRASH counts.
      {{u"/versions=/Backup/Old", u"/KEEPDAYS=30"},
       kPlain.Keeping(EntriesToVersions, u"/Backup/Old", 30)},
      {{u"/VERSIONS=/v", u"/TRASH"}, kPlain.Keeping(EntriesToTrash, u"/v")},
      {{u"/TRASH", u"/VERSIONS=/v"}, kPlain.Keeping(EntriesToVersions, u"/v")},
      {{u"/Verify"}, kPlain.Verifying()},
      // Directories read at once: 1 to 64; without the option, chosen (0).
      {{u"/THREADS=1"}, kPlain.Calls(1)},
      {{u"/threads=16"}, kPlain.Calls(16)},
      {{u"/THREADS=8", u"/THREADS=64"}, kPlain.Calls(64)},
      {{u"/THREADS=0", u"/THREADS=65", u"/THREADS=x", u"/THREADS=", u"/THREADS=-4", u"/THREADS=+4",
        u"/THREADS=4.5", u"/THREADS"},
       kPlain.Refusing({u"/THREADS=0", u"/THREADS=65", u"/THREADS=x", u"/THREADS=", u"/THREADS=-4",
                        u"/THREADS=+4", u"/THREADS=4.5", u"/THREADS"})},
      {{u"/KEEPDAYS=3"}, kPlain.Refusing({u"/KEEPDAYS=3"}).With3Days()},
      {{u"/VERSIONS=", u"/VERSIONS=/v", u"/KEEPDAYS=-1", u"/KEEPDAYS=x", u"/TRASH=TRUE",
        u"/VERIFY=TRUE"},
       kPlain.Keeping(EntriesToVersions, u"/v")
           .Refusing(
               {u"/VERSIONS=", u"/KEEPDAYS=-1", u"/KEEPDAYS=x", u"/TRASH=TRUE", u"/VERIFY=TRUE"})},
      {{u"/APPEND", u"/MODE=0", u"/ROOT=FALSE", u"/CASE=FALSE", u"/DOS=FALSE", u"/LOG=FALSE",
        u"/EMPTY=TRUE"},
       kPlain.Append().Type(0).RootIs(false).CaseIs(false).DosIs(false).NoLog().EmptyIs(true)},
  };
  for (const auto& c : kCases) {
    std::vector<std::u16string> parameters{u"/master", u"/Mirror Dir"};
    parameters.insert(parameters.end(), c.Options.begin(), c.Options.end());
    std::u16string joined;
    for (const auto& option : c.Options) joined += option + u" ";
    SCOPED_TRACE(qor_test::Narrow(joined));
    const QORCommandLine line = QORReadCommandLine(parameters);
    EXPECT_TRUE(line.Unattended);
    EXPECT_EQ(line.MasterDir, u"/master");
    EXPECT_EQ(line.MirrorDir, u"/Mirror Dir");  // not upper-cased
    EXPECT_EQ(line.Job, c.Result.Job);
    EXPECT_EQ(line.WriteLog, c.Result.WriteLog);
    EXPECT_EQ(line.Setup, c.Result.Setup);
    EXPECT_EQ(line.DosTimeGiven, c.Result.DosTimeGiven);
    EXPECT_EQ(line.NotUnderstood, c.Result.NotUnderstood);
    EXPECT_EQ(line.Exclusions, c.Result.Exclusions);
    EXPECT_EQ(line.Request, QORCommandRequest::Start);
  }
}

// Help and version are asked for anywhere before "--", whatever else stands there.
TEST(CommandLine, HelpAndVersionAreAskedForAnywhereBeforeTheDoubleDash) {
  const struct {
    std::vector<std::u16string> Parameters;
    QORCommandRequest Request;
  } kCases[] = {
      {{u"--help"}, QORCommandRequest::Help},
      {{u"-h", u"/m", u"/r"}, QORCommandRequest::Help},
      {{u"/?"}, QORCommandRequest::Help},
      {{u"--version"}, QORCommandRequest::Version},
      {{u"/m", u"/r", u"/APPEND", u"--help"}, QORCommandRequest::Help},
      {{u"/m", u"/r", u"--version", u"/junk"}, QORCommandRequest::Version},
      {{u"/m", u"--help"}, QORCommandRequest::Help},
      {{u"/m", u"--", u"--help"}, QORCommandRequest::Start},
      {{u"-H"}, QORCommandRequest::Start},
      {{u"--HELP", u"/r"}, QORCommandRequest::Start},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(qor_test::Narrow(c.Parameters.front()));
    EXPECT_EQ(QORReadCommandLine(c.Parameters).Request, c.Request);
  }
}

}  // namespace
