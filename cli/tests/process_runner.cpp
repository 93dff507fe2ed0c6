/*
 * Runs a program as a child process with a chosen environment, working directory, file-size limit
 * and identity, and waits for it under a time-out. RunProcess prepares argv and envp before fork,
 * so the child only rearranges descriptors and calls exec. Output goes either to two temporary
 * files, read after the child ends, or to one pseudo-terminal, drained during the wait.
 * CopyExecutable and CatchesSignal are separate helpers: one places the program in a test
 * directory, the other reads a process's caught-signal mask from /proc.
 */
#include "cli/tests/process_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace qor_test {

namespace {

// Copies this process's environment, dropping every variable named in the changes, then appends
// the changes that have a value; e.g. {"LANG":"C","HOME":nullopt} drops an inherited LANG and HOME
// and the three display variables, then appends LANG=C.
std::vector<std::string> ChildEnvironment(const ProcessOptions& options) {
  std::map<std::string, std::optional<std::string>> changes = {{"DISPLAY", std::nullopt},
                                                               {"WAYLAND_DISPLAY", std::nullopt},
                                                               {"QT_QPA_PLATFORM", std::nullopt}};
  // A caller's entry overrides the default removals, so giving DISPLAY a value passes it through.
  for (const auto& [name, value] : options.Environment) changes[name] = value;
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!changes.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

// The pointers refer into the strings' own buffers, so texts must outlive them and stay unchanged;
// the trailing nullptr ends the array as execve requires.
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

// Appends what the terminal holds now; false once the child side is gone.
bool Drain(int terminal, std::string& out) {
  // Reads until nothing is left; with the descriptor non-blocking, EAGAIN means "nothing now,
  // child still there", while end of file or any other error gives false.
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    return got < 0 && (errno == EAGAIN || errno == EINTR);
  }
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const ProcessOptions& options) {
  std::vector<std::string> arguments{program};
  arguments.insert(arguments.end(), options.Arguments.begin(), options.Arguments.end());
  std::vector<std::string> environment = ChildEnvironment(options);
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);

  // mkstemp replaces the XXXXXX in place, so these arrays then hold the real names used by ReadAll
  // and unlink; both files exist even when a terminal is used.
  char outPath[] = "/tmp/qor-child-out-XXXXXX";
  char errPath[] = "/tmp/qor-child-err-XXXXXX";
  const int out = mkstemp(outPath);
  const int err = mkstemp(errPath);
  // The child's own end of the terminal is opened by name after setsid, so the
  // terminal becomes its controlling terminal.
  int terminal = -1;
  std::string terminalName;
  if (options.TerminalColumns > 0) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // On failure a default result comes back: Exited false, ExitCode -1, no child started.
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {};
    terminalName = ptsname(terminal);
    // The row count is fixed at 24; only the width comes from the options.
    const winsize size{.ws_row = 24,
                       .ws_col = static_cast<unsigned short>(options.TerminalColumns),
                       .ws_xpixel = 0,
                       .ws_ypixel = 0};
    ioctl(terminal, TIOCSWINSZ, &size);
  }
  ProcessResult result;
  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls from here to exec.
    if (options.FileSizeLimit) {
      const rlimit limit{*options.FileSizeLimit, *options.FileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Skipped with a terminal, because setsid below already makes a new group and fails in a
    // process that leads a group.
    if (options.OwnProcessGroup && terminal < 0) setpgid(0, 0);
    if (terminal >= 0) {
      setsid();
      const int own = open(terminalName.c_str(), O_RDWR);
      // Exit codes 124 to 127 tell where the child stopped: 126 terminal, 125 chdir, 124 dropping
      // identity, 127 exec.
      if (own < 0) _exit(126);
      ioctl(own, TIOCSCTTY, 0);
      dup2(own, STDOUT_FILENO);
      dup2(own, STDERR_FILENO);
    } else {
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
    }
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    if (!options.WorkingDirectory.empty() && chdir(options.WorkingDirectory.c_str()) != 0) {
      _exit(125);
    }
    // Supplementary groups and the group id are dropped before the user id, since after setuid the
    // child no longer has the right to change them.
    if (options.AsNobody &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(124);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // Only the child writes to these; the parent keeps just the names.
  close(out);
  close(err);
  // Here too, so that the group exists before anything is sent to it.
  if (child > 0 && options.OwnProcessGroup && terminal < 0) setpgid(child, child);
  // Non-blocking, so Drain returns at once when the child has written nothing.
  if (terminal >= 0) fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
  if (child > 0) {
    const auto deadline = std::chrono::steady_clock::now() + options.Timeout;
    bool watching = static_cast<bool>(options.WhileRunning);
    int status = 0;
    // Polls every 2 ms until waitpid reports the child has ended.
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (terminal >= 0) Drain(terminal, result.Output);
      // After WhileRunning first returns true it is not called again.
      if (watching && options.WhileRunning(child)) watching = false;
      // On time-out the child is killed and reaped; TimedOut keeps Exited false, and Signal
      // becomes SIGKILL.
      if (std::chrono::steady_clock::now() > deadline) {
        result.TimedOut = true;
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!result.TimedOut && WIFEXITED(status)) {
      result.Exited = true;
      result.ExitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.Signal = WTERMSIG(status);
    }
  }
  if (terminal >= 0) {
    // Collects what was written between the last poll and the exit.
    Drain(terminal, result.Output);
    close(terminal);
  } else {
    result.Output = ReadAll(outPath);
    result.Errors = ReadAll(errPath);
  }
  unlink(outPath);
  unlink(errPath);
  return result;
}

// Copies are overwritten if present; a failed copy throws std::filesystem::filesystem_error.
std::string CopyExecutable(const std::string& executable, const std::string& dir) {
  namespace fs = std::filesystem;
  const fs::path copy = fs::path(dir) / "qormirror";
  fs::copy_file(executable, copy, fs::copy_options::overwrite_existing);
  const fs::path window = fs::path(executable).parent_path() / "qormirror-window";
  if (fs::exists(window)) {
    fs::copy_file(window, fs::path(dir) / "qormirror-window", fs::copy_options::overwrite_existing);
  }
  return copy.string();
}

bool CatchesSignal(pid_t process, int signal) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("SigCgt:")) continue;
    // The SigCgt value is a hex mask with bit signal-1 for each caught signal; e.g. SIGTERM (15)
    // is bit 14, mask 0x4000. A process that is gone yields no line and so false.
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return ((mask >> (signal - 1)) & 1) != 0;
  }
  return false;
}

}  // namespace qor_test
