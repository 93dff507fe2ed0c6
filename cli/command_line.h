// The command line, read once into one value that the program passes on.
//
//   qormirror [options] MASTER MIRROR [options]
//   qormirror --help | -h | /?
//   qormirror --version
//
// Options may stand before, between and after the two directories; "--" ends
// them, so that every parameter after it is a directory. Option names are
// compared after upper-casing them, and the values but a pattern's or a
// file's too; b is TRUE or FALSE; a repeated option takes its last value, but
// /EXCLUDE and /EXCLUDEFROM add up in their order, /COMPARE wins over
// /APPEND wherever each stands (it changes nothing), of /VERSIONS and /TRASH
// the last counts, and /KEEPDAYS without /VERSIONS is not understood. The
// options are those of QORUsageText(). A parameter that begins
// with "-" is an option; one that begins with "/" is an option when its name
// (up to a "=") is one of the table or it carries a value, and a directory
// otherwise. Anything that is not understood (an unknown option, a value
// outside the table, a third directory, a single directory, options without
// directories) stops the program before it starts anything: a mistyped
// /APPEND must never run a full mirror that deletes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/exclusion_options.h"
#include "control/job_setup.h"
#include "engine/protocol.h"

// What the program is asked for.
enum class QORCommandRequest {
  Start,    // the window, or an unattended run
  Help,     // the usage on standard output
  Version,  // the version on standard output
};

// How much the run says on standard output and standard error.
enum class QOROutputLevel {
  Quiet,    // -q, /QUIET: nothing but errors
  Normal,   // refusals and error lines; on a terminal the progress line and summary
  Verbose,  // -v, /VERBOSE: every line of the log on standard output as well
};

// A command line that asks for no window and holds no job either.
enum class QORDirectoriesProblem {
  None,
  OnlyOne,         // a single directory: the mirror is missing
  OptionsWithout,  // options, but no directories for them
};

struct QORCommandLine {
  QORCommandRequest Request = QORCommandRequest::Start;
  // Two directories were given: the program mirrors without any input.
  bool Unattended = false;
  JobType Job = JobMirrorFull;  // /APPEND: JobMirrorAppend, /COMPARE: JobCompare
  std::u16string MasterDir;     // as given: not upper-cased, not checked
  std::u16string MirrorDir;
  // The options every job starts from, with those given here.
  QORJobSetup Setup;
  // /DOS was given; otherwise the rule is worked out from the two drives.
  bool DosTimeGiven = false;
  bool WriteLog = true;  // /LOG
  // /EXCLUDE and /EXCLUDEFROM in the order given; the files are read and the
  // patterns checked before the job (QORGatherExclusions).
  std::vector<QORExclusionOption> Exclusions;
  // The options understood, as given and in their order (for the log and the summary).
  std::vector<std::u16string> Options;
  QOROutputLevel Output = QOROutputLevel::Normal;
  std::u16string LogFile;    // /LOGFILE=path: the log goes there (appended), as given
  bool SummaryJson = false;  // /SUMMARY=JSON: one JSON object on standard output at the end
  // /KEEPLOGS=n: the newest n automatic logs in the state folder stay; 0 keeps all.
  std::int64_t KeepLogs = 100;
  // Parameters that are no option of the table, or a directory too many, as given.
  std::vector<std::u16string> NotUnderstood;
  // Set when the directories do not make a job; ProblemParameter names the
  // parameter the problem is seen at (the single directory, the first option).
  QORDirectoriesProblem DirectoriesProblem = QORDirectoriesProblem::None;
  std::u16string ProblemParameter;
};

// parameters: the command line without the program's name. None starts the
// window. --help, -h or /? anywhere before "--" ask for the usage, --version
// for the version, whatever else stands there.
QORCommandLine QORReadCommandLine(const std::vector<std::u16string>& parameters);

// The usage: how to start the program, the options, the exit codes and where
// the log goes. Ends in a line break.
std::string QORUsageText();
// "qormirror" and the version, with a line break.
std::string QORVersionText();
