// Test helpers: a private temporary directory removed with everything in it,
// and small builders of real entries inside it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/name_conversion.h"

namespace qor_test {

// Removes name below parentFd and everything inside it, through descriptors, so
// trees deeper than the path-length limit go too.
inline void RemoveTreeAt(int parentFd, const char* name) {
  const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    unlinkat(parentFd, name, 0);
    return;
  }
  fchmod(fd, 0700);  // a run without root needs write and search rights
  std::vector<std::string> names;
  if (DIR* directory = fdopendir(dup(fd))) {
    while (const dirent* entry = readdir(directory)) {
      const std::string_view entryName = entry->d_name;
      if (entryName != "." && entryName != "..") names.emplace_back(entryName);
    }
    closedir(directory);
  }
  for (const std::string& entryName : names) RemoveTreeAt(fd, entryName.c_str());
  close(fd);
  unlinkat(parentFd, name, AT_REMOVEDIR);
}

class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qor-fs-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
    chmod(path_.c_str(), 0755);  // reachable by an unprivileged child
  }
  ~TempDir() { RemoveTreeAt(AT_FDCWD, path_.c_str()); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Native() const { return path_; }
  std::u16string Wide() const { return QORFromNativeName(path_); }
  // The full native path of a relative name; "" gives the directory itself.
  std::string Native(std::string_view relative) const {
    return relative.empty() ? path_ : path_ + "/" + std::string(relative);
  }
  std::u16string Wide(std::string_view relative) const {
    return QORFromNativeName(Native(relative));
  }

  void MakeDir(std::string_view relative, mode_t mode = 0755) const {
    ASSERT_EQ(mkdir(Native(relative).c_str(), mode), 0) << relative;
  }
  void MakeFile(std::string_view relative, std::string_view content = "",
                mode_t mode = 0644) const {
    const int fd = open(Native(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << relative;
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    fchmod(fd, mode);
    close(fd);
  }
  void MakeLink(std::string_view relative, const std::string& target) const {
    ASSERT_EQ(symlink(target.c_str(), Native(relative).c_str()), 0) << relative;
  }
  void MakeFifo(std::string_view relative) const {
    ASSERT_EQ(mkfifo(Native(relative).c_str(), 0644), 0) << relative;
  }

 private:
  std::string path_;
};

// Whether anything (a link too) is at path.
inline bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// The whole content of the file at path, or "<missing>" when it cannot be opened.
inline std::string ContentOf(const std::string& path) {
  std::string content;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<missing>";
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    content.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return content;
}

// Sets the process umask for one scope.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(umask(mask)) {}
  ~Umask() { umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous_;
};

// Runs body in a child process that has given up root for "nobody", where
// permission bits bind; body returns the child's exit code (0 = passed).
template <typename Body>
int RunUnprivileged(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

// Binds a Unix socket at path; the caller closes *fd.
inline void MakeSocket(const std::string& path, int* fd) {
  *fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(*fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

// Kills the test process instead of letting a blocking call hang the run.
class Watchdog {
 public:
  Watchdog() { alarm(20); }
  ~Watchdog() { alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

}  // namespace qor_test
