// Test helpers: file systems mounted by the test itself, in a mount namespace
// of the test process's own, so that nobody else sees them and none outlives
// the process. Needs the right to mount (CI runs as root); tests skip without it.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <string>

namespace qor_test {

// Moves this process into a mount namespace of its own, once; false when the
// system does not allow it.
inline bool EnterPrivateMounts() {
  static const bool entered =
      unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return entered;
}

// One mount on a directory, undone at the end of the scope (declare it after
// the temporary directory that holds the mount point).
class ScopedMount {
 public:
  // A small tmpfs: a file system of its own.
  static ScopedMount Tmpfs(const std::string& path) {
    return ScopedMount(
        path, EnterPrivateMounts() && mount("qor-test", path.c_str(), "tmpfs", 0, "size=16m") == 0);
  }
  // The directory from at path as well: one file system, a second mount of it.
  static ScopedMount Bind(const std::string& from, const std::string& path, bool readOnly) {
    bool mounted =
        EnterPrivateMounts() && mount(from.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (mounted && readOnly &&
        mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      umount2(path.c_str(), MNT_DETACH);
      mounted = false;
    }
    return ScopedMount(path, mounted);
  }

  ScopedMount(ScopedMount&& other) noexcept : path_(other.path_), mounted_(other.mounted_) {
    other.mounted_ = false;
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  ~ScopedMount() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }

  bool Mounted() const { return mounted_; }

 private:
  ScopedMount(std::string path, bool mounted) : path_(std::move(path)), mounted_(mounted) {}

  std::string path_;
  bool mounted_;
};

}  // namespace qor_test
