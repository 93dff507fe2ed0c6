#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "fs/entry_posix.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "platform/local_time.h"
#include "platform/name_conversion.h"

namespace {

// Largest single transfer; bigger requests are split.
constexpr std::int64_t kMaxTransfer = std::int64_t{1} << 30;

// Keeps fd when it is a regular file, switched back to blocking transfers;
// otherwise closes it and gives -1. flags are the ones fd was opened with.
QORFileHandle KeepIfRegular(int fd, int flags) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return kQORInvalidHandle;
  }
  return fd;
}

// Opens an existing regular file and nothing else. O_NONBLOCK keeps a FIFO or
// device from blocking the open; the descriptor is then checked and kept only
// for a regular file.
QORFileHandle OpenRegular(const std::string& native, int flags) {
  flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int fd = open(native.c_str(), flags);
  if (fd < 0) return kQORInvalidHandle;
  return KeepIfRegular(fd, flags);
}

// Creates a new regular file, or truncates an existing one. A new name takes
// one call; an existing entry is checked first, so that only a regular file is
// ever truncated, and never through a link.
QORFileHandle CreateRegular(const std::string& native) {
  constexpr int kCreate = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  const int fresh = open(native.c_str(), kCreate | O_EXCL, 0666);
  if (fresh >= 0) return fresh;
  if (errno != EEXIST) return kQORInvalidHandle;
  struct stat status {};
  if (lstat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return kQORInvalidHandle;
  const int flags = kCreate | O_TRUNC | O_NONBLOCK | O_NOCTTY;
  const int fd = open(native.c_str(), flags, 0666);
  if (fd < 0) return kQORInvalidHandle;
  return KeepIfRegular(fd, flags);
}

// A path whose trailing separators would make the system resolve a link to
// its target ("link/"), shortened to name the entry itself; "/" stays "/".
void DropTrailingSeparators(std::string* native) {
  std::size_t length = native->size();
  while (length > 1 && (*native)[length - 1] == '/') --length;
  native->resize(length);
}

// The native name of the entry itself at path, for calls that must not act
// on a link's target.
bool EntryPath(std::u16string_view path, std::string* native) {
  if (!QORNativePath(path, native)) return false;
  DropTrailingSeparators(native);
  return true;
}

// Status of the entry at path: of a link itself, or with followLinks of what
// the path leads to.
bool StatusOf(std::u16string_view path, bool followLinks, struct stat* status) {
  std::string native;
  if (followLinks) return QORNativePath(path, &native) && stat(native.c_str(), status) == 0;
  return EntryPath(path, &native) && lstat(native.c_str(), status) == 0;
}

bool IsLinkAt(const std::string& native) {
  struct stat status {};
  return lstat(native.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// A regular file opened non-blocking that its file system answers with
// EAGAIN is switched to blocking transfers. Anything else (a FIFO put in the
// file's place after its type was looked at) stays as it is, and the transfer
// fails instead of waiting: false.
bool MakeBlocking(int fd) {
  struct stat status {};
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0 && fstat(fd, &status) == 0 &&
         S_ISREG(status.st_mode) && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

template <typename Transfer>
std::int64_t TransferAll(int fd, std::int64_t count, Transfer transfer) {
  if (count < 0) return -1;
  std::int64_t moved = 0;
  while (moved < count) {
    const auto chunk = static_cast<std::size_t>(std::min(count - moved, kMaxTransfer));
    const ssize_t done = transfer(moved, chunk);
    if (done < 0) {
      if (errno == EINTR || (errno == EAGAIN && MakeBlocking(fd))) continue;
      return moved > 0 ? moved : -1;
    }
    if (done == 0) break;  // end of file, or a write that cannot go on
    moved += done;
  }
  return moved;
}

}  // namespace

QORFileHandle QORFileCreate(std::u16string_view path) {
  std::string native;
  if (!QORNativePath(path, &native)) return kQORInvalidHandle;
  return CreateRegular(native);
}

QORFileHandle QORFileOpen(std::u16string_view path, bool forWrite) {
  std::string native;
  if (!QORNativePath(path, &native)) return kQORInvalidHandle;
  // The type first, without opening: opening a device runs its driver, and a
  // FIFO or socket has nothing to give a copy. The open checks it once more,
  // in case the entry was replaced meanwhile.
  struct stat status {};
  if (stat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return kQORInvalidHandle;
  if (forWrite) {
    const std::uint32_t attributes = QORGetAttr(path);
    if (attributes == kQORInvalidAttributes) return kQORInvalidHandle;
    if ((attributes & kQORAttrProtected) != 0 && !QORSetAttr(path, 0)) return kQORInvalidHandle;
  }
  return OpenRegular(native, forWrite ? O_RDWR : O_RDONLY);
}

bool QORFileDelete(std::u16string_view path) {
  std::string native;
  return QORNativePath(path, &native) && unlink(native.c_str()) == 0;
}

bool QORDirRemove(std::u16string_view path) {
  std::string native;
  return QORNativePath(path, &native) && rmdir(native.c_str()) == 0;
}

bool QORDirCreate(std::u16string_view path) {
  std::string native;
  return QORNativePath(path, &native) && mkdir(native.c_str(), 0777) == 0;
}

std::uint32_t QORGetAttr(std::u16string_view path) {
  std::string native;
  struct stat status {};
  if (!EntryPath(path, &native) || lstat(native.c_str(), &status) != 0) {
    return kQORInvalidAttributes;
  }
  return QORAttributesFromStatus(status, QORLastComponent(native));
}

bool QORSetAttr(std::u16string_view path, std::uint32_t attributes) {
  std::string native;
  struct stat status {};
  if (!EntryPath(path, &native) || lstat(native.c_str(), &status) != 0) return false;
  if (S_ISLNK(status.st_mode)) return true;  // a link has no mode of its own to change
  const mode_t permissions = status.st_mode & 07777;
  const mode_t wanted =
      (attributes & kQORAttrReadOnly) != 0 ? permissions & ~mode_t{S_IWUSR} : permissions | S_IWUSR;
  if (wanted == permissions) return true;
  if (fchmodat(AT_FDCWD, native.c_str(), wanted, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno != EOPNOTSUPP && errno != ENOTSUP) return false;
  // The C library cannot change a mode without following links (or the entry
  // has just become a link): look again and never change a link's target.
  if (lstat(native.c_str(), &status) != 0) return false;
  return S_ISLNK(status.st_mode) || chmod(native.c_str(), wanted) == 0;
}

bool QORFileExists(std::u16string_view path) {
  struct stat status {};
  return StatusOf(path, /*followLinks=*/false, &status) && !S_ISDIR(status.st_mode);
}

bool QORDirExists(std::u16string_view path) {
  // One trailing separator goes, except the one that is the whole of "/".
  if (path.size() > 1 && path.back() == kQORPathSeparator) path.remove_suffix(1);
  struct stat status {};
  return StatusOf(path, /*followLinks=*/true, &status) && S_ISDIR(status.st_mode);
}

bool QORReadLink(std::u16string_view path, std::u16string* target) {
  std::string native;
  return EntryPath(path, &native) && QORReadLinkAt(AT_FDCWD, native.c_str(), target);
}

bool QORCreateLink(std::u16string_view target, std::u16string_view path) {
  std::string nativeTarget;
  std::string native;
  return !target.empty() && QORNativePath(target, &nativeTarget) && QORNativePath(path, &native) &&
         symlink(nativeTarget.c_str(), native.c_str()) == 0;
}

bool QORReplaceLink(std::u16string_view from, std::u16string_view to) {
  std::string nativeFrom;
  std::string nativeTo;
  if (!EntryPath(from, &nativeFrom) || !EntryPath(to, &nativeTo)) return false;
  return IsLinkAt(nativeFrom) && IsLinkAt(nativeTo) &&
         rename(nativeFrom.c_str(), nativeTo.c_str()) == 0;
}

bool QORSetLinkTime(std::u16string_view path, std::uint64_t fileTime) {
  std::string native;
  struct timespec times[2] = {};
  return EntryPath(path, &native) && QORTimesFromFileTime(fileTime, times) &&
         utimensat(AT_FDCWD, native.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool QORCopyLinkOwner(std::u16string_view source, std::u16string_view dest) {
  if (geteuid() != 0) return true;  // only root may give an entry away
  std::string nativeSource;
  std::string nativeDest;
  struct stat status {};
  return EntryPath(source, &nativeSource) && EntryPath(dest, &nativeDest) &&
         lstat(nativeSource.c_str(), &status) == 0 && S_ISLNK(status.st_mode) &&
         lchown(nativeDest.c_str(), status.st_uid, status.st_gid) == 0;
}

std::int64_t QORFileRead(QORFileHandle handle, void* buffer, std::int64_t count) {
  auto* bytes = static_cast<char*>(buffer);
  return TransferAll(handle, count, [&](std::int64_t offset, std::size_t chunk) {
    return read(handle, bytes + offset, chunk);
  });
}

std::int64_t QORFileWrite(QORFileHandle handle, const void* buffer, std::int64_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  return TransferAll(handle, count, [&](std::int64_t offset, std::size_t chunk) {
    return write(handle, bytes + offset, chunk);
  });
}

std::int64_t QORFileSeek(QORFileHandle handle, std::int64_t offset) {
  return lseek(handle, static_cast<off_t>(offset), SEEK_SET);
}

std::int64_t QORFileSeekEnd(QORFileHandle handle) { return lseek(handle, 0, SEEK_END); }

bool QORFileSetEndOfFile(QORFileHandle handle) {
  const off_t position = lseek(handle, 0, SEEK_CUR);
  return position >= 0 && ftruncate(handle, position) == 0;
}

bool QORFileSetEndOfFile(QORFileHandle handle, std::int64_t currentPosition) {
  return currentPosition >= 0 && ftruncate(handle, static_cast<off_t>(currentPosition)) == 0;
}

bool QORFileSetTime(QORFileHandle handle, std::uint64_t fileTime) {
  struct timespec times[2] = {};
  return QORTimesFromFileTime(fileTime, times) && futimens(handle, times) == 0;
}

void QORFileClose(QORFileHandle handle) {
  // Not retried on EINTR: the descriptor is released either way on Linux.
  if (handle != kQORInvalidHandle) close(handle);
}

QORFailureScope QORLastFailureScope() {
  switch (errno) {
    case ENOSPC:
    case EDQUOT:
    case EIO:
    case EROFS:
      return QORFailureScope::Device;
    default:
      return QORFailureScope::Entry;
  }
}
