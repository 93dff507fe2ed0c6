// Runs a program as a child process for the tests of the real executable.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qor_test {

struct ProcessOptions {
  std::vector<std::string> Arguments;  // without the program's name
  // Changes to this process's environment: a value sets, nullopt removes.
  // DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are removed unless set here.
  std::map<std::string, std::optional<std::string>> Environment;
  std::optional<rlim_t> FileSizeLimit;  // RLIMIT_FSIZE of the child, in bytes
  std::chrono::seconds Timeout{120};
};

struct ProcessResult {
  bool Exited = false;  // normal exit, as opposed to a signal or the time-out
  int ExitCode = -1;
  int Signal = 0;
  bool TimedOut = false;
  std::string Output;  // standard output
  std::string Errors;  // standard error
};

ProcessResult RunProcess(const std::string& program, const ProcessOptions& options);

// Copies the executable into dir, so its log and settings file land there.
std::string CopyExecutable(const std::string& executable, const std::string& dir);

}  // namespace qor_test
