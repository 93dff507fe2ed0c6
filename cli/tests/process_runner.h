// Runs a program as a child process for the tests of the real executable.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qor_test {

inline constexpr uid_t kNobody = 65534;

struct ProcessOptions {
  std::vector<std::string> Arguments;  // without the program's name
  // Changes to this process's environment: a value sets, nullopt removes.
  // DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are removed unless set here.
  std::map<std::string, std::optional<std::string>> Environment;
  std::optional<rlim_t> FileSizeLimit;  // RLIMIT_FSIZE of the child, in bytes
  std::string WorkingDirectory;         // empty: this process's
  bool AsNobody = false;                // the child gives up root for user and group 65534
  bool OwnProcessGroup = false;         // the child leads a process group of its own
  // Standard output and standard error on one pseudo-terminal of this many
  // columns (0: plain files); what the child writes there is Output.
  int TerminalColumns = 0;
  // Called over and over while the child runs, with its process id, until it
  // returns true (to send a signal once the child has come far enough).
  std::function<bool(pid_t)> WhileRunning;
  std::chrono::seconds Timeout{120};
};

struct ProcessResult {
  bool Exited = false;  // normal exit, as opposed to a signal or the time-out
  int ExitCode = -1;
  int Signal = 0;
  bool TimedOut = false;
  std::string Output;  // standard output (with a terminal: standard error too)
  std::string Errors;  // standard error (empty with a terminal)
};

ProcessResult RunProcess(const std::string& program, const ProcessOptions& options);

// Copies the executable into dir as "qormirror", so its log and settings file
// land there; and the window program "qormirror-window" beside it, when there
// is one, which it starts.
std::string CopyExecutable(const std::string& executable, const std::string& dir);

// True once the process has a handler for the signal (read from /proc).
bool CatchesSignal(pid_t process, int signal);

}  // namespace qor_test
