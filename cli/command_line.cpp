/*
 * Reads the command line into one QORCommandLine and supplies the usage and version texts.
 * QORReadCommandLine sorts each parameter into a directory, the "--" end marker, a help or version
 * request, or an option, which ApplyOption writes into the line. Parameters that fail are
 * collected by index. compareOnly and keepDays gather during the loop and are settled only after
 * it, so /COMPARE and /KEEPDAYS count wherever they stand. After the loop a request returns at
 * once; otherwise surplus directories become mistakes and the count of directories left decides
 * between an unattended job and a directories problem.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

namespace {

// Only the ASCII letters change: the keys and values are ASCII, and a wider
// case mapping could turn other letters into them.
std::u16string AsciiUpperCase(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& unit : upper) {
    // UTF-16 units outside a to z, surrogates included, are copied unchanged, so the result always
    // has the same length as the input; ApplyOption relies on this to cut the value as given at
    // the same offset. Example: u"/append" becomes u"/APPEND".
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  }
  return upper;
}

std::optional<bool> ParseTrueFalse(std::u16string_view value) {
  // The match is exact; ApplyOption passes the upper-cased value, so "true" and "True" arrive here
  // as "TRUE".
  if (value == u"TRUE") return true;
  if (value == u"FALSE") return false;
  return std::nullopt;
}

// Plain decimal with an optional sign; -1 for anything else, overflow included.
std::int32_t ParseInteger(std::u16string_view text) {
  // Callers treat every negative result as a failure, so a real "-1" or any other negative number
  // fails just like text that is not a number.
  constexpr std::int32_t kNotANumber = -1;
  bool negative = false;
  if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  if (text.empty()) return kNotANumber;
  // The 64-bit accumulator can hold one digit past the 32-bit limit before the check below:
  // 2147483647 * 10 + 9 still fits. The limit is tested before the sign is applied, so
  // "-2147483648" also gives -1.
  std::int64_t value = 0;
  for (const char16_t unit : text) {
    if (unit < u'0' || unit > u'9') return kNotANumber;
    value = value * 10 + (unit - u'0');
    if (value > std::numeric_limits<std::int32_t>::max()) return kNotANumber;
  }
  // "+42" gives 42 and "-0" gives 0, so a sign alone passes here; /KEEPLOGS and /THREADS refuse a
  // sign themselves.
  return static_cast<std::int32_t>(negative ? -value : value);
}

// n or p% (p at most 100): a deletion limit; none for anything else.
std::optional<QORDeletionLimit> ParseDeletionLimit(std::u16string_view text) {
  // A trailing "%" is taken off first, so "%" alone leaves nothing and is refused below, and "5%%"
  // keeps a "%" that fails the digit test.
  QORDeletionLimit limit{.Value = 0, .Percent = false};
  if (text.ends_with(u'%')) {
    limit.Percent = true;
    text.remove_suffix(1);
  }
  if (text.empty() || text.size() > 18) return std::nullopt;  // 18 digits cannot overflow
  for (const char16_t unit : text) {
    if (unit < u'0' || unit > u'9') return std::nullopt;
    limit.Value = limit.Value * 10 + static_cast<std::uint64_t>(unit - u'0');
  }
  // Only a percentage is capped: "101" is a count of 101 entries, while "101%" is refused and
  // "100%" is accepted.
  if (limit.Percent && limit.Value > 100) return std::nullopt;
  return limit;
}

std::optional<QORCommandRequest> RequestOf(std::u16string_view parameter) {
  // These are matched in their exact case, so "--HELP" is not a request; it goes to ApplyOption
  // and is not understood.
  if (parameter == u"--help" || parameter == u"-h" || parameter == u"/?") {
    return QORCommandRequest::Help;
  }
  if (parameter == u"--version") return QORCommandRequest::Version;
  return std::nullopt;
}

// The names of the table's options, upper-cased; those that take a value end in "=".
constexpr std::u16string_view kOptionNames[] = {
    u"/APPEND",     u"/COMPARE",  u"/QUIET",    u"/VERBOSE",   u"/MODE=",     u"/DOS=",
    u"/CASE=",      u"/ROOT=",    u"/EMPTY=",   u"/LOG=",      u"/EXCLUDE=",  u"/EXCLUDEFROM=",
    u"/MAXDELETE=", u"/LOGFILE=", u"/SUMMARY=", u"/KEEPLOGS=", u"/VERSIONS=", u"/KEEPDAYS=",
    u"/TRASH",      u"/VERIFY",   u"/THREADS=",
};

bool IsAsciiLetter(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

// "/" and letters, nothing else: how an option's name is written.
bool IsOptionName(std::u16string_view text) {
  // A lone "/" fails on size, "/APEND" passes, and "/backup2" fails on its digit.
  if (text.size() < 2 || text.front() != u'/') return false;
  for (const char16_t unit : text.substr(1)) {
    if (!IsAsciiLetter(unit)) return false;
  }
  return true;
}

// A parameter that begins with "/" is an option when its name is one of the
// table's (with or without a value), or when it gives a value to a name; else
// it is a directory ("/backup").
bool IsSlashOption(std::u16string_view parameter) {
  // Upper-casing makes the table lookup case-insensitive. When there is no "=", find returns npos
  // and substr keeps the whole parameter as the name.
  const std::u16string upper = AsciiUpperCase(parameter);
  const std::size_t equals = upper.find(u'=');
  const std::u16string_view name = std::u16string_view(upper).substr(0, equals);
  // A value after a name made only of letters is enough: "/APEND=TRUE" and "/tmp=x" count as
  // options and are then refused by ApplyOption rather than taken as directories.
  if (equals != std::u16string::npos && IsOptionName(name)) return true;
  for (const std::u16string_view known : kOptionNames) {
    // Table names are compared without their "=", so "/MODE" with no value is still an option;
    // ApplyOption then refuses it, because a valued key without "=" matches none of its plain
    // names.
    if (name == (known.ends_with(u'=') ? known.substr(0, known.size() - 1) : known)) return true;
  }
  return false;
}

// Options begin with "-" or "/"; "-" alone is a directory.
bool IsOption(std::u16string_view parameter) {
  // Any parameter of two or more characters that starts with "-" is an option, "--" included; the
  // caller checks for "--" only after this returns true.
  if (parameter.size() > 1 && parameter.front() == u'-') return true;
  return parameter == u"/?" || (parameter.starts_with(u'/') && IsSlashOption(parameter));
}

// False when the parameter is no option of the table (or has a value outside it).
// keepDays gets a /KEEPDAYS option as given.
bool ApplyOption(std::u16string_view parameter, QORCommandLine& line, bool& compareOnly,
                 std::u16string& keepDays) {
  // The dash forms are matched before upper-casing and are case-sensitive: "-Q" falls through, has
  // no "=", matches no slash name and is refused.
  if (parameter == u"-q" || parameter == u"--quiet") {
    line.Output = QOROutputLevel::Quiet;
    return true;
  }
  if (parameter == u"-v" || parameter == u"--verbose") {
    line.Output = QOROutputLevel::Verbose;
    return true;
  }
  const std::u16string upper = AsciiUpperCase(parameter);
  const std::size_t equals = upper.find(u'=');
  if (equals == std::u16string::npos) {
    if (upper == u"/APPEND") {
      line.Job = JobMirrorAppend;
    } else if (upper == u"/COMPARE") {
      compareOnly = true;
    } else if (upper == u"/TRASH") {
      line.Setup.Keep.Place = EntriesToTrash;
    } else if (upper == u"/VERIFY") {
      line.Setup.Verify = true;
    } else if (upper == u"/QUIET") {
      line.Output = QOROutputLevel::Quiet;
    } else if (upper == u"/VERBOSE") {
      line.Output = QOROutputLevel::Verbose;
    } else {
      return false;
    }
    return true;
  }
  const std::u16string_view key = std::u16string_view(upper).substr(0, equals);
  const std::u16string_view value = std::u16string_view(upper).substr(equals + 1);
  // This is the same offset in the original text, which is valid because upper-casing keeps every
  // unit in place.
  const std::u16string_view valueAsGiven = parameter.substr(equals + 1);
  // Patterns and file names keep their case; an empty one is no option.
  if (key == u"/EXCLUDE" || key == u"/EXCLUDEFROM") {
    if (value.empty()) return false;
    line.Exclusions.push_back(
        {.FromFile = key == u"/EXCLUDEFROM", .Value = std::u16string(valueAsGiven)});
    return true;
  }
  if (key == u"/LOGFILE") {
    if (value.empty()) return false;
    line.LogFile = valueAsGiven;
    return true;
  }
  if (key == u"/SUMMARY") {
    // The value is upper-cased, so "/summary=json" is accepted too.
    if (value != u"JSON") return false;
    line.SummaryJson = true;
    return true;
  }
  if (key == u"/KEEPLOGS") {
    const std::int32_t keep = ParseInteger(value);
    // ParseInteger accepts a sign, so it is refused here: "+5" and "-0" fail, while "0" is kept
    // and, as the usage says, keeps all logs.
    if (keep < 0 || value.starts_with(u'+') || value.starts_with(u'-')) return false;
    line.KeepLogs = keep;
    return true;
  }
  if (key == u"/VERSIONS") {
    if (value.empty()) return false;
    // /VERSIONS and /TRASH both write Keep.Place, so whichever of them comes last decides.
    line.Setup.Keep.Place = EntriesToVersions;
    line.Setup.Keep.VersionsFolder = valueAsGiven;
    return true;
  }
  if (key == u"/KEEPDAYS") {
    const std::int32_t days = ParseInteger(value);
    if (days < 0) return false;
    line.Setup.Keep.KeepDays = days;
    // The whole parameter is kept as given, so that QORReadCommandLine can report it when no
    // versions folder ends up chosen; a later /KEEPDAYS replaces it.
    keepDays = std::u16string(parameter);
    return true;
  }
  if (key == u"/MAXDELETE") {
    const std::optional<QORDeletionLimit> limit = ParseDeletionLimit(value);
    if (!limit) return false;
    line.Setup.MaxDelete = *limit;
    return true;
  }
  if (key == u"/THREADS") {
    const std::int32_t calls = ParseInteger(value);
    // A negative value already fails the lower bound, so only an explicit "+" needs its own test.
    if (calls < 1 || calls > kQORMaxCallsInFlight || value.starts_with(u'+')) return false;
    line.Setup.CallsInFlight = calls;
    return true;
  }
  if (key == u"/MODE") {
    const std::int32_t mode = ParseInteger(value);
    // The mode must lie between the CompareSize and CompareSizeTimeBinary constants; "-0" passes
    // as 0.
    if (mode < CompareSize || mode > CompareSizeTimeBinary) return false;
    line.Setup.CompareType = mode;
    return true;
  }
  // Every key still unhandled takes TRUE or FALSE, so an unknown key is refused either here, for
  // its value, or in the final else.
  const std::optional<bool> flag = ParseTrueFalse(value);
  if (!flag) return false;
  if (key == u"/ROOT") {
    line.Setup.DoNotModifyRoot = *flag;
  } else if (key == u"/CASE") {
    line.Setup.CaseSensitive = *flag;
  } else if (key == u"/DOS") {
    line.Setup.DosTime = *flag;
    line.DosTimeGiven = true;
  } else if (key == u"/LOG") {
    line.WriteLog = *flag;
  } else if (key == u"/EMPTY") {
    line.Setup.AllowEmptyMaster = *flag;
  } else {
    return false;
  }
  return true;
}

// More than two directories (indexes into parameters): those written like an
// option's name ("/APEND") are the mistake when two others remain; otherwise
// each directory after the second is one too many. Returns the mistakes and
// leaves two directories.
std::vector<std::size_t> DirectoriesTooMany(const std::vector<std::u16string>& parameters,
                                            std::vector<std::size_t>& directories) {
  std::vector<std::size_t> optionLike;
  std::vector<std::size_t> others;
  // Each surplus directory is split by whether it is written like an option's name.
  for (const std::size_t at : directories) {
    (IsOptionName(parameters[at]) ? optionLike : others).push_back(at);
  }
  // Exactly two ordinary directories remain, so the option-like ones are the mistakes: for "/APEND
  // src dst" the mistake is "/APEND" and src and dst are kept.
  if (others.size() == 2) {
    directories = others;
    return optionLike;
  }
  // The caller calls this only with more than two directories. When the split does not leave
  // exactly two, as in "a b c" or "/APEND /COPY x", the first two are kept and each later one is
  // reported.
  std::vector<std::size_t> tooMany(directories.begin() + 2, directories.end());
  directories.resize(2);
  return tooMany;
}

}  // namespace

QORCommandLine QORReadCommandLine(const std::vector<std::u16string>& parameters) {
  QORCommandLine line;
  std::vector<std::size_t> directories;
  std::vector<std::size_t> notUnderstood;
  std::optional<QORCommandRequest> request;
  std::optional<std::size_t> firstOption;
  bool compareOnly = false;
  std::u16string keepDays;
  bool optionsEnded = false;
  for (std::size_t at = 0; at < parameters.size(); ++at) {
    const std::u16string& parameter = parameters[at];
    // After "--" every parameter is a directory, "--help" included.
    if (optionsEnded || !IsOption(parameter)) {
      directories.push_back(at);
    } else if (parameter == u"--") {
      optionsEnded = true;
    } else if (const std::optional<QORCommandRequest> asked = RequestOf(parameter)) {
      // Only the first request counts. Options seen later are still applied, but the early return
      // below discards them.
      if (!request) request = asked;
    } else {
      // This is recorded even for an option that fails, but it is read only when nothing at all
      // failed.
      if (!firstOption) firstOption = at;
      if (ApplyOption(parameter, line, compareOnly, keepDays)) {
        // The text is kept as given, not upper-cased, for the log and the summary.
        line.Options.push_back(parameter);
      } else {
        notUnderstood.push_back(at);
      }
    }
  }
  // A request is answered before any directory checks, so "--help a b c" still asks for the usage.
  if (request) {
    line.Request = *request;
    return line;
  }
  if (directories.size() > 2) {
    const std::vector<std::size_t> tooMany = DirectoriesTooMany(parameters, directories);
    notUnderstood.insert(notUnderstood.end(), tooMany.begin(), tooMany.end());
    // After sorting, NotUnderstood lists unknown options and surplus directories in their
    // command-line order.
    std::sort(notUnderstood.begin(), notUnderstood.end());
  }
  for (const std::size_t at : notUnderstood) line.NotUnderstood.push_back(parameters[at]);
  if (directories.size() == 1) {
    line.DirectoriesProblem = QORDirectoriesProblem::OnlyOne;
    line.ProblemParameter = parameters[directories[0]];
  } else if (directories.empty() && firstOption && notUnderstood.empty()) {
    line.DirectoriesProblem = QORDirectoriesProblem::OptionsWithout;
    line.ProblemParameter = parameters[*firstOption];
  } else if (directories.size() == 2) {
    line.MasterDir = parameters[directories[0]];
    line.MirrorDir = parameters[directories[1]];
    // Two directories make an unattended run, even when NotUnderstood holds entries; acting on
    // those is left to the caller.
    line.Unattended = true;
  }
  // Days to keep mean nothing without a versions folder: not silently ignored.
  if (!keepDays.empty() && line.Setup.Keep.Place != EntriesToVersions) {
    line.NotUnderstood.push_back(keepDays);
  }
  // Setting the job last makes /COMPARE override /APPEND wherever each stands.
  if (compareOnly) line.Job = JobCompare;
  return line;
}

std::string QORUsageText() {
  return R"(Usage:
  qormirror                           the window
  qormirror [options] MASTER MIRROR [options]
                                      mirror MASTER onto MIRROR unattended, then exit
  qormirror --help | -h | /?          this text
  qormirror --version                 the version

Options of an unattended run stand before, between or after the two directories;
"--" ends them (a directory named like an option follows it). Upper or lower case;
the last of a repeated option counts. A parameter that begins with "-" is an option,
one that begins with "/" an option when it names one; anything not understood (an
unknown option, a third directory, a single directory, options without directories)
is refused before anything is touched.
  /APPEND             append mirror: copy what is missing or different, delete nothing
                      (default: full mirror, which also deletes what MASTER lacks)
  /COMPARE            compare only: the log lists every difference, nothing is changed;
                      exit code 0 when MASTER and MIRROR are the same, 4 when they differ
                      (wins over /APPEND)
  /EXCLUDE=pattern    leave out the entries the pattern matches, in MASTER and MIRROR
                      alike: nothing below them is read, compared, copied or deleted;
                      repeatable. Patterns as in .gitignore, matched on the path below
                      the two directories: *.tmp (any depth), cache/ (directories only),
                      /build (at the top only; so is any pattern with a / inside),
                      **/logs, logs/**, !keep.tmp (takes back what an earlier one left out)
  /EXCLUDEFROM=file   the patterns of a file, one a line; blank lines and lines that
                      begin with # are skipped; repeatable, in order with /EXCLUDE
  /MAXDELETE=n        a full mirror that would delete more than n entries of MIRROR (or,
                      written /MAXDELETE=n%, more than n percent of them) is refused after
                      comparing, before it changes anything (exit code 2)
  /VERSIONS=folder    a full mirror moves each file it deletes, and the old version of each
                      file it replaces, into folder/YYYY-MM-DD hhmmss/ (the run's start)
                      at its path below MIRROR, instead of deleting it. folder must lie on
                      MIRROR's file system, outside MASTER and outside MIRROR (or in a part
                      of MIRROR left out by /EXCLUDE); otherwise the run is refused
  /KEEPDAYS=n         with /VERSIONS: at the end of the run, remove the run folders of
                      folder that are more than n days old
  /TRASH              move deleted and replaced files to the desktop's trash of MIRROR's
                      file system instead, from where a file manager restores them
  /VERIFY             read every copy back from the disk and compare it with its master;
                      a copy that differs is an error line and keeps no name
  /THREADS=n          how many directories are read at once, 1 to 64 (1: one after the
                      other); default: chosen from how long the first calls take, more
                      on a network mount, where each call waits for the server
  /MODE=n             how files are compared: 0 Size, 1 Size+Time (default),
                      2 Size+Binary, 3 Size+Time+Binary
  /DOS=TRUE|FALSE     times 2 s or one hour apart count as equal (DOS date/time format);
                      default: TRUE when either directory is on a FAT, removable,
                      network, CD or RAM file system, FALSE for two fixed disks
  /CASE=TRUE|FALSE    names are matched case-sensitively (default TRUE)
  /ROOT=TRUE|FALSE    refuse the root of a fixed disk's file system, such as / or a
                      mounted backup disk, as MIRROR (default TRUE; FALSE allows it)
  /EMPTY=TRUE|FALSE   allow a full mirror from an empty MASTER onto a MIRROR that holds
                      entries (default FALSE: an empty MASTER is most often a disk that
                      did not mount, and the mirror would be wiped)
  -q, --quiet, /QUIET
                      say nothing but errors: no progress line, no summary
  -v, --verbose, /VERBOSE
                      every line of the log on standard output as well (errors stay
                      on standard error)
  /LOG=TRUE|FALSE     write the log file (default TRUE)
  /LOGFILE=file       write the log to this file, added at its end after a separator
                      line when it exists, instead of an automatic log
  /KEEPLOGS=n         keep the newest n automatic logs in the state folder and remove
                      older ones (default 100; 0 keeps all)
  /SUMMARY=JSON       end with one JSON object on standard output: job, master, mirror,
                      options, result, counts of copied, deleted, created, changed and
                      failed entries, bytes, seconds, exit_code (a byte of a name that
                      is not UTF-8 is written as the text \xHH)

Exit codes:
  0  the job finished without an error line
  1  it finished with error lines, or the log file could not be written
  2  the run was refused (a directory check failed, an exclusion pattern cannot be parsed,
     an exclusion file cannot be read, a full mirror would delete more than /MAXDELETE,
     the /VERSIONS folder or the trash cannot take MIRROR's files), or the command line
     was not understood
  3  it was cancelled (SIGINT, SIGTERM, SIGHUP) or ended by an internal error
  4  /COMPARE: it finished without an error line and MASTER and MIRROR differ

The log (UTF-16, named yyyy-mm-dd-hh-nn-ss.txt after the start time, or -2, -3, ... when
another run of the same second has that name) opens with a line naming the version, the
job, the two directories, the options and the start time. It goes beside the program
when its folder can be written and is no bin folder of an installation, else to
$XDG_STATE_HOME/qormirror/ (default ~/.local/state/qormirror/). Refusals and error
lines, with the system's reason in brackets, also go to standard error; on a terminal a
progress line and a closing summary too, and a cancelled run says so wherever standard
error goes. The window keeps its settings (Options.cfg) beside the program, or, when it
is installed in a bin folder, in $XDG_CONFIG_HOME/qormirror/ (default
~/.config/qormirror/).
)";
}

// The version macro is joined to the surrounding literals at compile time, so it has to expand to
// a string literal.
std::string QORVersionText() { return "qormirror " QOR_MIRROR_VERSION "\n"; }
