/*
 * Runs one program as a child process and reports how it ended, with its standard output and
 * standard error captured in full. ChildEnvironment derives the child's environment from this
 * process's own, Pointers turns the argument and environment strings into the null-terminated
 * arrays execve takes, and RunProcess forks, sends both output streams to temporary files, polls
 * the child against the time-out and reads the files back once it has ended. CopyExecutable puts a
 * copy of a program in a chosen folder.
 */
#include "window/tests/process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

// The process's own environment, the starting point that ChildEnvironment filters.
extern char** environ;

namespace qor_test {

namespace {

std::vector<std::string> ChildEnvironment(const ProcessOptions& options) {
  // The three display variables start as removals, so a child never inherits the tester's display;
  // the loop below overwrites these entries, so options.Environment can set any of them.
  std::map<std::string, std::optional<std::string>> changes = {{"DISPLAY", std::nullopt},
                                                               {"WAYLAND_DISPLAY", std::nullopt},
                                                               {"QT_QPA_PLATFORM", std::nullopt}};
  for (const auto& [name, value] : options.Environment) changes[name] = value;
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // The name is the text before the first '='. Every inherited variable named in changes is
    // dropped, whether it is set or removed, so a set variable appears once, with the new value
    // only.
    if (!changes.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    // A nullopt entry only keeps the inherited variable out. For example, {"HOME", "/t"} adds
    // "HOME=/t", while DISPLAY left at nullopt adds nothing.
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

// The pointers point into the strings' own buffers, so texts must outlive them and stay unchanged
// while they are used. The trailing nullptr is the terminator that execve needs.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const ProcessOptions& options) {
  // argv[0] is the program path as given.
  std::vector<std::string> arguments{program};
  arguments.insert(arguments.end(), options.Arguments.begin(), options.Arguments.end());
  // Both arrays are built before fork, so the child does no allocation before execve.
  std::vector<std::string> environment = ChildEnvironment(options);
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);

  // mkstemp rewrites the X's in place, so these arrays then hold the real paths that are read and
  // unlinked below.
  char outPath[] = "/tmp/qor-child-out-XXXXXX";
  char errPath[] = "/tmp/qor-child-err-XXXXXX";
  const int out = mkstemp(outPath);
  const int err = mkstemp(errPath);
  ProcessResult result;
  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls from here to exec.
    if (options.FileSizeLimit) {
      // Soft and hard limits are equal, so the child cannot raise its limit; a write past it
      // raises SIGXFSZ.
      const rlimit limit{*options.FileSizeLimit, *options.FileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. Exit code 127 marks a program that could not be started, and
    // _exit skips the exit handlers and stream buffers that fork copied from the parent.
    _exit(127);
  }
  // The child holds its own copies of these descriptors; the files stay reachable by their paths.
  close(out);
  close(err);
  if (child > 0) {
    const auto deadline = std::chrono::steady_clock::now() + options.Timeout;
    int status = 0;
    // waitpid with WNOHANG returns 0 while the child runs; polling every 5 ms lets the deadline be
    // checked between polls.
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        result.TimedOut = true;
        kill(child, SIGKILL);
        // The blocking wait reaps the killed child, so status then describes its SIGKILL ending.
        waitpid(child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A timed-out run is never Exited; its status is normally SIGKILL, which the signalled branch
    // records.
    if (!result.TimedOut && WIFEXITED(status)) {
      result.Exited = true;
      result.ExitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.Signal = WTERMSIG(status);
    }
  }
  // Read only after the child has ended, so the captured output is complete.
  result.Output = ReadAll(outPath);
  result.Errors = ReadAll(errPath);
  unlink(outPath);
  unlink(errPath);
  return result;
}

std::string CopyExecutable(const std::string& executable, const std::string& dir) {
  // The copy is always named qormirror, whatever the source file is called, and it replaces any
  // earlier copy.
  const std::filesystem::path copy = std::filesystem::path(dir) / "qormirror";
  std::filesystem::copy_file(executable, copy, std::filesystem::copy_options::overwrite_existing);
  return copy.string();
}

}  // namespace qor_test
