// The command line, read once into one value that the program passes on.
//
//   qormirror MASTER MIRROR [/MODE=n] [/ROOT=b] [/CASE=b] [/DOS=b] [/LOG=b] [/EMPTY=b] [/APPEND]
//             [/COMPARE] [/EXCLUDE=pattern]... [/EXCLUDEFROM=file]... [/MAXDELETE=n|n%]
//             [/VERSIONS=folder [/KEEPDAYS=n] | /TRASH] [/VERIFY]
//   qormirror --help | -h | /?
//   qormirror --version
//
// Option names are compared after upper-casing them, and the values but a
// pattern's or a file's too; b is TRUE or FALSE; a repeated option takes its
// last value, but /EXCLUDE and /EXCLUDEFROM add up in their order, and
// /COMPARE wins over /APPEND wherever each stands (it changes nothing); of
// /VERSIONS and /TRASH the last counts, and /KEEPDAYS without /VERSIONS is
// not understood. A parameter after the two
// directories that is none of these is not understood: the run must not start,
// since a mistyped /APPEND would otherwise run a full mirror that deletes.
#pragma once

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
  // Parameters after the two directories that are no option, as given.
  std::vector<std::u16string> NotUnderstood;
};

// parameters: the command line without the program's name. Fewer than two
// start the window. --help, -h or /? (as the first parameter or among the
// options) ask for the usage, --version for the version.
QORCommandLine QORReadCommandLine(const std::vector<std::u16string>& parameters);

// The usage: how to start the program, the options, the exit codes and where
// the log goes. Ends in a line break.
std::string QORUsageText();
// "qormirror" and the version, with a line break.
std::string QORVersionText();
