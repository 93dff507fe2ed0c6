// The command line of an unattended run and the name of its automatic log.
//
//   qormirror MASTER MIRROR [/MODE=n] [/ROOT=b] [/CASE=b] [/DOS=b] [/LOG=b] [/EMPTY=b] [/APPEND]
//   qormirror --help | -h | /?
//   qormirror --version
//
// Options are compared after upper-casing the whole parameter; b is TRUE or
// FALSE; a repeated option takes its last value. A parameter after the two
// directories that is none of these is not understood: the run must not start,
// since a mistyped /APPEND would otherwise run a full mirror that deletes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"

inline constexpr std::int32_t kQORInteractive = 0;
inline constexpr std::int32_t kQORUnattendedFull = 1;
inline constexpr std::int32_t kQORUnattendedAppend = 2;

// What the program is asked for before any window exists.
enum class QORCommandRequest {
  Start,    // the window, or an unattended run
  Help,     // the usage on standard output
  Version,  // the version on standard output
};

// What the command line asks of the window. An option that was not given (or
// given with a value outside its table) is absent and leaves the control as it is.
struct QORCommandLine {
  QORCommandRequest Request = QORCommandRequest::Start;
  std::int32_t CommandLineMode = kQORInteractive;
  bool AutoLog = false;
  std::u16string MasterDir;  // as given: not upper-cased, not checked
  std::u16string MirrorDir;
  std::optional<std::int32_t> CompareType;  // /MODE, 0 to 3
  std::optional<bool> DoNotModifyRoot;      // /ROOT
  std::optional<bool> CaseSensitive;        // /CASE
  std::optional<bool> DosTime;              // /DOS; absent: worked out from the drives
  bool AllowEmptyMaster = false;            // /EMPTY
  // Parameters after the two directories that are no option, as given.
  std::vector<std::u16string> NotUnderstood;
};

// parameters: the command line without the program's name. Fewer than two
// leave everything interactive. --help, -h or /? (as the first parameter or
// among the options) ask for the usage, --version for the version.
QORCommandLine QORReadCommandLine(const std::vector<std::u16string>& parameters);

// The directory of the executable followed by "yyyy-mm-dd-hh-nn-ss.txt".
std::u16string QORAutoLogFileName(std::u16string_view executablePath, const QORLocalTime& time);

// The usage: how to start the program, the options, the exit codes and where
// the log goes. Ends in a line break.
std::string QORUsageText();
// "qormirror" and the version, with a line break.
std::string QORVersionText();
