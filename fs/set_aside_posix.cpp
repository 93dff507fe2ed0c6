/*
 * Implements the POSIX side of setting entries aside. Directories are opened or made below a
 * parent handle without following a final link. Absolute paths are walked from the root one name
 * at a time, and QOROpenChosenDirectory creates the missing tail below open handles. Mounts are
 * compared through statx. Entries are moved by a link or a rename that never overwrites its
 * destination, and the errno of the failing call tells a vanished source from a taken name.
 */
#include "fs/set_aside_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/name_conversion.h"

namespace {

// One rename that fails instead of replacing an entry at to. File systems
// without the kernel's no-replace flag get a check first, which is enough
// for folders only this process writes to.
int RenameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
  if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS means the flag or the call is unsupported; any other error is real and goes
  // back to the caller as is.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat status {};
  if (fstatat(toDir, to, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(fromDir, from, toDir, to);
}

}  // namespace

bool QOREntryNativeName(std::u16string_view name, std::string* native) {
  QORToNativeName(name, native);
  // The view is two bytes long, so it holds the NUL too: a name with an embedded NUL is refused,
  // like one with '/'.
  return !native->empty() && *native != "." && *native != ".." &&
         native->find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

int QOROpenDirectoryNoFollow(int dirFd, const char* name) {
  return openat(dirFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int QORMakeDirectoryNoFollow(int dirFd, const char* name, unsigned mode) {
  // EEXIST lets an existing entry through; the no-follow open then fails unless it is a real
  // directory, so a link planted at name is refused.
  if (mkdirat(dirFd, name, static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return -1;
  return QOROpenDirectoryNoFollow(dirFd, name);
}

std::string QORRealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  return resolved ? std::string(resolved.get()) : std::string();
}

int QOROpenDeepestExisting(const std::string& path, std::string* existing,
                           std::vector<std::string>* missing) {
  missing->clear();
  existing->clear();
  if (path.empty() || path.front() != '/') {
    errno = EINVAL;
    return -1;
  }
  int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  // For "/a//b" the names come out as "a", "", "b". remove_prefix is clamped so that a last name
  // without a trailing slash empties rest and ends the loop.
  for (std::string_view rest(path); fd >= 0 && !rest.empty();) {
    const std::size_t end = std::min(rest.find('/'), rest.size());
    const std::string name(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (name.empty() || name == ".") continue;
    // Once one name is missing, every later one is missing too and is only recorded, never opened.
    if (!missing->empty()) {
      missing->push_back(name);
      continue;
    }
    const int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next >= 0) {
      close(fd);
      fd = next;
      existing->push_back('/');
      existing->append(name);
    } else if (errno == ENOENT) {
      missing->push_back(name);
    } else {
      // close may overwrite errno, so the open's error is kept and restored for the caller.
      const int error = errno;
      close(fd);
      fd = -1;
      errno = error;
    }
  }
  // For the path "/" alone, or when the first name is already missing, existing would stay empty
  // and becomes "/".
  if (existing->empty()) existing->push_back('/');
  return fd;
}

int QOROpenChosenDirectory(const std::string& path, bool create) {
  std::string existing;
  std::vector<std::string> missing;
  int fd = QOROpenDeepestExisting(path, &existing, &missing);
  if (fd < 0 || missing.empty()) return fd;
  if (!create) {
    close(fd);
    return -1;
  }
  for (const std::string& name : missing) {
    // A missing ".." is refused rather than climbing out of a directory just made. Each child is
    // made and opened before its parent's handle is closed.
    const int next = name == ".." ? -1 : QORMakeDirectoryNoFollow(fd, name.c_str(), 0700);
    close(fd);
    fd = next;
    if (fd < 0) return -1;
  }
  return fd;
}

bool QORSameMount(int a, int b) {
  struct statx first {};
  struct statx second {};
  unsigned mask = 0;
#ifdef STATX_MNT_ID
  mask = STATX_MNT_ID;
#endif
  // AT_EMPTY_PATH with "" makes statx describe the handle itself.
  if (statx(a, "", AT_EMPTY_PATH, mask, &first) != 0 ||
      statx(b, "", AT_EMPTY_PATH, mask, &second) != 0) {
    return false;
  }
  if (first.stx_dev_major != second.stx_dev_major || first.stx_dev_minor != second.stx_dev_minor) {
    return false;
  }
#ifdef STATX_MNT_ID
  // One file system mounted twice (a bind mount) still refuses a rename
  // from one mount into the other.
  if ((first.stx_mask & second.stx_mask & STATX_MNT_ID) != 0) {
    // This check runs only when both calls filled in the mount id; otherwise the same device
    // counts as enough.
    return first.stx_mnt_id == second.stx_mnt_id;
  }
#endif
  return true;
}

QORSetAside QORSetAsideEntry(int fromDir, const char* from, int toDir, const char* to,
                             bool linkFirst, bool* toTaken) {
  *toTaken = false;
  // errno is read first, before fstatat can change it. ENOENT means Missing only when a fresh look
  // finds from gone as well. Any other case is Failed, and EEXIST marks to as taken.
  const auto failure = [&] {
    const int error = errno;
    struct stat status {};
    if (error == ENOENT && fstatat(fromDir, from, &status, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT) {
      return QORSetAside::Missing;
    }
    *toTaken = error == EEXIST;
    return QORSetAside::Failed;
  };
  if (linkFirst) {
    // Without AT_SYMLINK_FOLLOW a link is linked itself, never its target.
    if (linkat(fromDir, from, toDir, to, 0) == 0) return QORSetAside::Linked;
    // Other link errors fall through to the rename; ENOENT and EEXIST would fail the rename in the
    // same way.
    if (errno == ENOENT || errno == EEXIST) return failure();
  }
  if (RenameNoReplace(fromDir, from, toDir, to) == 0) return QORSetAside::Moved;
  return failure();
}
