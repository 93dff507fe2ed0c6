// Test helpers: a private temporary directory removed with everything in it,
// and small builders of real entries inside it. Relative names are written
// with '/', which becomes the platform's separator.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fs/tests/test_paths.h"
#include "platform/name_conversion.h"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <random>
#else
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qor_test {

#ifdef _WIN32

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate = base / ("qor-fs-test-" + std::to_string(random()) +
                                                      std::to_string(GetCurrentProcessId()));
      if (CreateDirectoryW(candidate.c_str(), nullptr)) path_ = candidate.wstring();
    }
    if (path_.empty()) ADD_FAILURE() << "no temporary directory";
  }
  ~TempDir() { RemoveTree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::u16string Wide() const { return std::u16string(path_.begin(), path_.end()); }
  std::u16string Wide(std::string_view relative) const {
    return relative.empty() ? Wide() : Wide() + u"\\" + Separated(QORFromNativeName(relative));
  }
  std::string Text(std::string_view relative = "") const { return Slashed(Wide(relative)); }

  void MakeDir(std::string_view relative, int mode = 0755) const {
    ASSERT_TRUE(CreateDirectoryW(NativeOf(relative).c_str(), nullptr)) << relative;
    if ((mode & 0200) == 0) SetFileAttributesW(NativeOf(relative).c_str(), FILE_ATTRIBUTE_READONLY);
  }
  // A mode without the owner's write bit makes the file read-only.
  void MakeFile(std::string_view relative, std::string_view content = "", int mode = 0644) const {
    const HANDLE file = CreateFileW(NativeOf(relative).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative;
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, content.size());
    if ((mode & 0200) == 0) SetFileAttributesW(NativeOf(relative).c_str(), FILE_ATTRIBUTE_READONLY);
  }
  // A symbolic link to a directory when target names one (from the link's folder).
  void MakeLink(std::string_view relative, const std::string& target) const {
    const std::wstring link = NativeOf(relative);
    const std::u16string wideTarget = Separated(QORFromNativeName(target));
    const std::wstring text(wideTarget.begin(), wideTarget.end());
    const bool absolute = text.size() > 1 && text[1] == L':';
    const std::wstring resolved = absolute ? text : link.substr(0, link.rfind(L'\\') + 1) + text;
    const DWORD attributes = GetFileAttributesW(resolved.c_str());
    const DWORD kind =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
            ? SYMBOLIC_LINK_FLAG_DIRECTORY
            : 0;
    ASSERT_TRUE(CreateSymbolicLinkW(link.c_str(), text.c_str(),
                                    kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        << relative;
  }

  bool Exists(std::string_view relative) const {
    return GetFileAttributesW(NativeOf(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // The whole content of the file, or "<missing>" when it cannot be opened.
  std::string ContentOf(std::string_view relative) const {
    const HANDLE file = CreateFileW(NativeOf(relative).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string content;
    char buffer[4096];
    for (DWORD n = 0; ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0;) {
      content.append(buffer, n);
    }
    CloseHandle(file);
    return content;
  }
  DWORD AttributesOf(std::string_view relative) const {
    return GetFileAttributesW(NativeOf(relative).c_str());
  }

  // The path with the extended-length prefix, so deep trees can be made.
  std::wstring NativeOf(std::string_view relative) const {
    const std::u16string wide = Wide(relative);
    return L"\\\\?\\" + std::wstring(wide.begin(), wide.end());
  }

 private:
  std::wstring path_;
};

#else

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
  std::string Text(std::string_view relative = "") const { return Native(relative); }
  bool Exists(std::string_view relative) const;
  std::string ContentOf(std::string_view relative) const;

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

inline bool TempDir::Exists(std::string_view relative) const {
  return qor_test::Exists(Native(relative));
}

inline std::string TempDir::ContentOf(std::string_view relative) const {
  return qor_test::ContentOf(Native(relative));
}

#endif

}  // namespace qor_test
