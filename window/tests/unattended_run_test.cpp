// The real program run unattended from a plain terminal (no display) on real
// trees: the mirror it leaves, its log file byte by byte, its options, its
// refusals, and an interactive start without a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "settings/settings_file.h"
#include "window/tests/process_runner.h"
#include "window/tests/window_test_support.h"

namespace {

namespace fs = std::filesystem;
using qor_test::ProcessOptions;
using qor_test::ProcessResult;
using qor_test::TempDir;

// Every entry under root: relative name -> "dir", "link:<target>" or the file's bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> entries;
  // By default the recursive iterator does not descend through symlinked directories, so a link is
  // listed once and its target's contents are not.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // native() keeps the raw bytes of each name, so names that are not UTF-8 are compared exactly.
    const std::string name = fs::relative(entry.path(), root).native();
    // This is tested before is_directory, which follows links; otherwise a link to a directory
    // would be recorded as "dir" and its target would be lost.
    if (entry.is_symlink()) {
      entries[name] = "link:" + fs::read_symlink(entry.path()).native();
    } else if (entry.is_directory()) {
      entries[name] = "dir";
    } else {
      const std::vector<std::uint8_t> bytes = qor_test::ReadFile(entry.path());
      entries[name] = std::string(bytes.begin(), bytes.end());
    }
  }
  // Equal maps mean the same names, kinds, link targets and file contents; times and permissions
  // are not compared.
  return entries;
}

// "yyyy-mm-dd-hh-nn-ss.txt"
bool IsAutoLogName(std::string_view name) {
  constexpr std::string_view kPattern = "0000-00-00-00-00-00.txt";
  if (name.size() != kPattern.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    // A '0' in the pattern stands for any digit and every other character must match itself.
    // "2024-01-02-03-04-05.txt" passes, while "2024-1-02-03-04-05.txt" already fails the length
    // check.
    if (kPattern[i] == '0' ? !digit : name[i] != kPattern[i]) return false;
  }
  return true;
}

// The automatic logs in dir, by name.
std::vector<std::string> LogFiles(const std::string& dir) {
  std::vector<std::string> names;
  // Only the top level is listed, so logs are looked for beside the executable and nowhere below
  // it.
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (IsAutoLogName(name)) names.push_back(name);
  }
  // The stamps are fixed-width with the largest unit first, so name order is time order.
  std::sort(names.begin(), names.end());
  return names;
}

// "yyyy-mm-dd-hh-nn-ss" of the local time now.
std::string Stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // The format is the log name without ".txt", so the tests can bound a log's name by plain string
  // comparison.
  std::strftime(text, sizeof text, "%Y-%m-%d-%H-%M-%S", &local);
  return text;
}

// The lines of a log file; fails the test when the file is not a log file.
std::vector<std::u16string> LogLines(const std::string& path) {
  const std::vector<std::uint8_t> bytes = qor_test::ReadFile(path);
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.size() % 2, 0u);
  // A log must start with the UTF-16LE byte-order mark FF FE; without it the rest is not decoded.
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) {
    ADD_FAILURE() << "no UTF-16LE byte-order mark";
    return {};
  }
  std::u16string text;
  // The condition i + 1 < size stops before a lone trailing byte; the odd length itself has
  // already been reported.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    // Little-endian: the low byte comes first, so the bytes 41 00 give u'A'.
    text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  // A line is only text that ends in CR LF. A file ending "finished\r\n\r\n" yields "finished" and
  // then "" as its last two lines, which is what the tests check at the end of a log.
  for (std::size_t end; (end = text.find(u"\r\n", start)) != std::u16string::npos;
       start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // Text left after the last CR LF is dropped from the lines and fails this check.
  EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
  return lines;
}

bool Contains(const std::vector<std::u16string>& lines, std::u16string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  // The seeded generator makes the contents repeatable for a given seed; each byte keeps the low 8
  // bits of one 32-bit output.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

void SetModified(const std::string& path, std::time_t seconds) {
  // Sets both access and modification time to whole seconds; with flags 0, a symlink's target is
  // changed.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class UnattendedRunTest : public ::testing::Test {
 protected:
  // Each test copies the executable into its own temporary directory, so the log and any
  // Options.cfg written beside the executable land in dir_ and can be inspected.
  UnattendedRunTest()
      : program_(qor_test::CopyExecutable(QOR_MIRROR_EXECUTABLE, dir_.Path())),
        master_(dir_.Sub("master")),
        mirror_(dir_.Sub("mirror")) {
    qor_test::MakeDirs(master_);
    qor_test::MakeDirs(mirror_);
  }

  // Every run through here is expected to exit normally with code 0. This includes refused checks
  // and starts without a display; the tests tell those apart by their output and side effects.
  ProcessResult Run(std::vector<std::string> arguments, ProcessOptions options = {}) {
    options.Arguments = std::move(arguments);
    ProcessResult result = qor_test::RunProcess(program_, options);
    EXPECT_TRUE(result.Exited) << "signal " << result.Signal
                               << (result.TimedOut ? ", timed out" : "") << "\n"
                               << result.Errors;
    EXPECT_EQ(result.ExitCode, 0) << result.Errors;
    return result;
  }

  // The mirror path as log lines show it: the mirror root, a slash and the relative name, all
  // widened.
  std::u16string MirrorPath(std::string_view relative) const {
    return qor_test::Wide(mirror_ + "/" + std::string(relative));
  }

  // dir_ must stay declared before program_, master_ and mirror_, whose initialisers use it;
  // members are initialised in declaration order.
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

  // Equality with the master proves that stale.txt and old-dir were deleted, a.txt was overwritten
  // and the name that is not UTF-8 was copied as is.
  EXPECT_EQ(Tree(mirror_), Tree(master_));
  const std::vector<std::string> logs = LogFiles(dir_.Path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_GE(logs[0], before);
  // The log name ends in ".txt", and "X.txt" sorts after "X". Adding the suffix lets a log stamped
  // in the same second as after still pass, while one stamped as before passes the lower bound.
  EXPECT_LE(logs[0], after + ".txt");
  // The executable's folder is also where the settings would be written.
  EXPECT_FALSE(qor_test::Exists(dir_.Sub("Options.cfg"))) << "an unattended run keeps no settings";

  const std::vector<std::u16string> lines = LogLines(dir_.Sub(logs[0]));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], u"Mirror (full) finished");
  EXPECT_EQ(lines.back(), u"");
  EXPECT_TRUE(Contains(lines, u"File is deleted - " + MirrorPath("stale.txt")));
  EXPECT_TRUE(Contains(lines, u"File is copied - " + MirrorPath("docs/deep/b.bin")));
  EXPECT_TRUE(Contains(lines, u"File is copied - " + MirrorPath("docs/a.txt")));
  EXPECT_TRUE(
      Contains(lines, u"File is copied - " + qor_test::Wide(mirror_) + u"/caf\xDCE9 latin-1.txt"))
      << "the byte that is not UTF-8 is kept as its own code unit";
}

TEST_F(UnattendedRunTest, AnAppendMirrorCopiesAndDeletesNothing) {
  qor_test::WriteFile(master_ + "/new.txt", "new");
  qor_test::WriteFile(mirror_ + "/kept.txt", "kept");
  Run({master_, mirror_, "/append"});
  EXPECT_EQ(Tree(mirror_),
            (std::map<std::string, std::string>{{"kept.txt", "kept"}, {"new.txt", "new"}}));
  const std::vector<std::string> logs = LogFiles(dir_.Path());
  ASSERT_EQ(logs.size(), 1u);
  const std::vector<std::u16string> lines = LogLines(dir_.Sub(logs[0]));
  // An append run writes exactly one copy line, its finish text and the closing empty line;
  // kept.txt is neither deleted nor logged.
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"File is copied - " + MirrorPath("new.txt"),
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
  // Under the defaults only newer.txt is copied. content.txt differs only in its bytes, and
  // hour-shift.txt is treated as unchanged because its times are one hour apart. Modes 2 and 3 add
  // the byte comparison, and /DOS=FALSE makes the hour count. A mode that is out of range, in
  // letters or empty behaves like no mode at all.
  const Case kCases[] = {
      {"design options: size and time, DOS times", {}, {"newer.txt"}},
      {"size only", {"/MODE=0"}, {}},
      {"size and contents", {"/mode=2"}, {"content.txt"}},
      {"size, time and contents", {"/MODE=3"}, {"content.txt", "newer.txt"}},
      {"a mode out of range leaves size and time", {"/MODE=4"}, {"newer.txt"}},
      {"a mode in letters leaves size and time", {"/MODE=two"}, {"newer.txt"}},
      {"an empty mode leaves size and time", {"/MODE="}, {"newer.txt"}},
      {"exact times", {"/DOS=FALSE"}, {"hour-shift.txt", "newer.txt"}},
      {"no log", {"/LOG=FALSE"}, {"newer.txt"}, false},
      {"no log, lower case", {"/log=false"}, {"newer.txt"}, false},
      {"the last value wins", {"/LOG=TRUE", "/LOG=FALSE"}, {"newer.txt"}, false},
      {"/APPEND with a value is no option", {"/APPEND=TRUE"}, {"newer.txt"}},
  };
  // Each case gets a fresh directory and its own copy of the executable, so files copied and logs
  // written by one case never reach the next.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    TempDir run;
    const std::string program = qor_test::CopyExecutable(QOR_MIRROR_EXECUTABLE, run.Path());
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
    // None of the cases turns on append, not even "/APPEND=TRUE", so extra.txt must be gone every
    // time.
    EXPECT_FALSE(qor_test::Exists(mirror + "/extra.txt")) << "a full mirror";

    const std::vector<std::string> logs = LogFiles(run.Path());
    // Only the cases that turn the log off expect no log; the rest leave Log at its default of
    // true.
    ASSERT_EQ(logs.size(), c.Log ? 1u : 0u);
    if (!c.Log) continue;
    std::vector<std::string> copied;
    for (const std::u16string& line : LogLines(run.Sub(logs[0]))) {
      const std::u16string prefix = u"File is copied - " + qor_test::Wide(mirror) + u"/";
      if (line.starts_with(prefix)) copied.push_back(qor_test::Narrow(line.substr(prefix.size())));
    }
    // Sorted so that the comparison does not depend on the order in which the run copied the
    // files.
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, c.Copied);
  }
}

TEST_F(UnattendedRunTest, CaseSensitiveNamesAreTheDefaultHere) {
  qor_test::WriteFile(master_ + "/Readme.txt", "same");
  qor_test::WriteFile(mirror_ + "/README.TXT", "same");
  SetModified(master_ + "/Readme.txt", 1700000000);
  SetModified(mirror_ + "/README.TXT", 1700000000);

  // The case-blind run uses its own directory and executable, so its log and mirror stay apart
  // from the default run below.
  TempDir other;
  const std::string program = qor_test::CopyExecutable(QOR_MIRROR_EXECUTABLE, other.Path());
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

  // With case-sensitive names, README.TXT exists only in the mirror and is deleted, and Readme.txt
  // is copied.
  Run({master_, mirror_});
  EXPECT_EQ(Tree(mirror_), (std::map<std::string, std::string>{{"Readme.txt", "same"}}));
}

TEST_F(UnattendedRunTest, ARefusedCheckEndsTheRunWithoutALogAndLeavesTheSettingsAlone) {
  const std::vector<std::uint8_t> settings = QORBuildSettingsFile({u"/l/"}, {u"/r/"});
  qor_test::WriteFile(dir_.Sub("Options.cfg"), std::string(settings.begin(), settings.end()));
  // The read-only settings file must come out byte for byte and mode for mode unchanged after
  // every refused case.
  ASSERT_EQ(chmod(dir_.Sub("Options.cfg").c_str(), 0444), 0);
  qor_test::WriteFile(master_ + "/file.txt", "x");
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;
  } kCases[] = {
      {"identical directories", {master_, master_ + "/"}},
      {"missing master", {dir_.Sub("missing"), mirror_}},
      {"missing mirror", {master_, dir_.Sub("missing")}},
      {"empty master", {"", mirror_}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    // A master given again with a trailing slash counts as the same directory and is refused as
    // well.
    Run(c.Arguments);
    EXPECT_TRUE(LogFiles(dir_.Path()).empty());
    // master_ holds a file, so an empty mirror shows that no case copied anything.
    EXPECT_TRUE(Tree(mirror_).empty());
  }
  EXPECT_EQ(qor_test::ReadFile(dir_.Sub("Options.cfg")), settings);
  struct stat status {};
  ASSERT_EQ(stat(dir_.Sub("Options.cfg").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0444u) << "not even opened for writing";
}

TEST_F(UnattendedRunTest, DirectoryNamesThatAreNotUtf8ArriveIntact) {
  // The bytes FF FE and 80 are not valid UTF-8; the mirror must get the same byte names, and the
  // log shows 80 as the code unit DC80.
  const std::string master = dir_.Sub("m\xFF\xFE");
  qor_test::MakeDirs(master + "/sub\x80");
  qor_test::WriteFile(master + "/sub\x80/f", "bytes");
  Run({master, mirror_});
  EXPECT_EQ(Tree(mirror_), Tree(master));
  const std::vector<std::string> logs = LogFiles(dir_.Path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(Contains(LogLines(dir_.Sub(logs[0])),
                       u"File is copied - " + qor_test::Wide(mirror_) + u"/sub\xDC80/f"));
}

TEST_F(UnattendedRunTest, AWriteBeyondTheFileSizeLimitIsALoggedErrorNotTheEnd) {
  qor_test::WriteFile(master_ + "/a-small.txt", "small");
  qor_test::WriteFile(master_ + "/big.bin", RandomBytes(1 << 20, 2));
  qor_test::WriteFile(master_ + "/z-after.txt", "after");
  ProcessOptions limited;
  // 256 KiB, so the 1 MiB big.bin cannot be written in full while a-small.txt can.
  limited.FileSizeLimit = 256 * 1024;
  Run({master_, mirror_}, limited);  // the process is not ended by the failing write
  // The failed copy is removed and ends the copy pass; the job ends as usual.
  EXPECT_EQ(Tree(mirror_), (std::map<std::string, std::string>{{"a-small.txt", "small"}}));
  const std::vector<std::string> logs = LogFiles(dir_.Path());
  ASSERT_EQ(logs.size(), 1u);
  const std::vector<std::u16string> lines = LogLines(dir_.Sub(logs[0]));
  EXPECT_TRUE(Contains(lines, u"Error writing file - " + MirrorPath("big.bin")));
  ASSERT_GE(lines.size(), 2u);
  // The last but one line is still the normal finish text, so the write error did not turn into an
  // abort.
  EXPECT_EQ(lines[lines.size() - 2], u"Mirror (full) finished");
}

TEST_F(UnattendedRunTest, AnInteractiveStartWithoutADisplaySaysSoAndEnds) {
  // Both no arguments and only a master directory count as an interactive start.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{master_}}) {
    const ProcessResult result = Run(arguments);
    EXPECT_NE(result.Errors.find("no display"), std::string::npos) << result.Errors;
    // Even the interactive path must not create a settings file when it ends for lack of a
    // display.
    EXPECT_FALSE(qor_test::Exists(dir_.Sub("Options.cfg")));
  }
}

}  // namespace
