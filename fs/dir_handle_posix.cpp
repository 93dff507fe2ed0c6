#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "fs/dir_handle.h"
#include "fs/entry_posix.h"
#include "fs/path.h"
#include "platform/name_conversion.h"
#include "platform/system_error.h"

#if defined(__linux__) && __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#define QOR_HAVE_OPENAT2 1
#endif

namespace {

// Handles need no right to read the directory: O_PATH where the system has it.
#ifdef O_PATH
constexpr int kHandleFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kHandleFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

std::atomic<bool> walkForced{false};

#ifdef QOR_HAVE_OPENAT2
// 1 while the kernel resolves names below a directory itself, 0 once it
// turned out not to (an older kernel, or a sandbox that refuses the call).
std::atomic<int> kernelResolves{1};

// The kernel's resolution: -1 with errno ENOSYS when it has none.
int OpenAt2(int parentFd, const char* relative) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(kHandleFlags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = syscall(SYS_openat2, parentFd, relative, &how, sizeof how);
    if (fd >= 0 || errno != EAGAIN) return static_cast<int>(fd);
  }
}
#endif

// errno of a failed open of a directory name without following a link.
QORDirHandle::Reach ReachOf(int error) {
  return error == ENOENT ? QORDirHandle::Reach::Missing : QORDirHandle::Reach::Blocked;
}

// Names joined by single separators, none of them "." or "..": a name that
// could only lead back up is refused before the system sees it.
bool PlainRelativeName(std::u16string_view relativeName) {
  for (;;) {
    const std::size_t separator = relativeName.find(kQORPathSeparator);
    const std::u16string_view name = relativeName.substr(0, separator);
    if (name.empty() || name == u"." || name == u"..") return false;
    if (separator == std::u16string_view::npos) return true;
    relativeName.remove_prefix(separator + 1);
  }
}

// A link met where a directory is opened without following it gives ELOOP,
// whose text speaks of levels of links: the reason is said as it is.
void TellLinkRefused() {
  if (errno == ELOOP) QORSetLastErrorCode(kQORErrorIsLink);
}

int OpenOneBelow(int parentFd, const char* name) {
  const int fd = openat(parentFd, name, kHandleFlags | O_NOFOLLOW);
  if (fd < 0) TellLinkRefused();
  return fd;
}

// Why an entry of mode is refused where a regular file is needed: the last
// error says it.
void RefuseKind(mode_t mode) {
  QORRefuseKind(S_ISLNK(mode)   ? QORFileKind::Link
                : S_ISDIR(mode) ? QORFileKind::Directory
                                : QORFileKind::Other,
                QORFileKind::Regular);
}

}  // namespace

bool QORKernelResolvesBelow() {
#ifdef QOR_HAVE_OPENAT2
  return !walkForced.load(std::memory_order_relaxed) &&
         kernelResolves.load(std::memory_order_relaxed) != 0;
#else
  return false;
#endif
}

void QORForceWalkBelow(bool force) { walkForced.store(force, std::memory_order_relaxed); }

bool QORDirHandle::Open(std::u16string_view path) {
  Close();
  std::string native;
  if (!QORNativePath(path, &native)) return false;
  fd_ = open(native.c_str(), kHandleFlags);
  return fd_ >= 0;
}

QORDirHandle::Reach QORDirHandle::OpenBelow(const QORDirHandle& parent,
                                            std::u16string_view relativeName) {
  Close();
  if (parent.fd_ < 0 || !PlainRelativeName(relativeName)) {
    errno = EINVAL;
    return Reach::Blocked;
  }
#ifdef QOR_HAVE_OPENAT2
  if (QORKernelResolvesBelow() &&
      relativeName.find(kQORPathSeparator) != std::u16string_view::npos) {
    std::string native;
    if (QORNativePath(relativeName, &native)) {
      fd_ = OpenAt2(parent.fd_, native.c_str());
      if (fd_ >= 0) return Reach::Opened;
      // Refused as a whole: the walk tells which name stands in the way (and
      // whether it is missing), and takes over where the kernel has no openat2.
      if (errno == ENOSYS || errno == EPERM || errno == E2BIG) {
        kernelResolves.store(0, std::memory_order_relaxed);
      } else if (errno != ENOENT) {
        TellLinkRefused();
        return Reach::Blocked;  // a link or a file on the way, or a ".." that leaves parent
      }
    }
  }
#endif
  return WalkBelow(parent.fd_, relativeName);
}

QORDirHandle::Reach QORDirHandle::WalkBelow(QORFileHandle parentFd,
                                            std::u16string_view relativeName) {
  int current = parentFd;
  do {
    const std::size_t separator = relativeName.find(kQORPathSeparator);
    const std::u16string_view name = relativeName.substr(0, separator);
    relativeName.remove_prefix(separator == std::u16string_view::npos ? relativeName.size()
                                                                      : separator + 1);
    int next = -1;
    Reach reach = Reach::Blocked;  // a name that is none
    if (const char* const native = Native(name)) {
      next = OpenOneBelow(current, native);
      if (next < 0) reach = ReachOf(errno);
    }
    if (current != parentFd) close(current);
    if (next < 0) return reach;
    current = next;
  } while (!relativeName.empty());
  fd_ = current;
  return Reach::Opened;
}

void QORDirHandle::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

const char* QORDirHandle::Native(std::u16string_view name) {
  thread_local std::string native;
  QORToNativeName(name, &native);
  // One name: no separator, no NUL that would cut it short. A name refused is
  // a failure of its own (QORLastFailureScope).
  if (name.empty() || name == u"." || name == u".." ||
      native.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    errno = EINVAL;
    return nullptr;
  }
  return native.c_str();
}

QORFileHandle QORDirHandle::OpenFileForReading(std::u16string_view name) const {
  const char* const native = Native(name);
  if (fd_ < 0 || native == nullptr) return kQORInvalidHandle;
  struct stat status {};
  if (fstatat(fd_, native, &status, AT_SYMLINK_NOFOLLOW) != 0) return kQORInvalidHandle;
  if (!S_ISREG(status.st_mode)) {
    RefuseKind(status.st_mode);
    return kQORInvalidHandle;
  }
  const int fd = QOROpenRegularAt(fd_, native);
  if (fd < 0) TellLinkRefused();  // a link took its place since it was looked at
  return fd;
}

QORFileHandle QORDirHandle::OpenFileForReading(std::u16string_view name,
                                               QORFileStatus* status) const {
  const QORFileHandle file = OpenFileForReading(name);
  if (file == kQORInvalidHandle) return kQORInvalidHandle;
  const bool looked = QORFileStatusOf(file, status);
  if (!looked || status->Kind != QORFileKind::Regular) {
    // Opened, it is no longer the regular file looked at.
    if (looked) QORSetLastErrorCode(kQORErrorChanged);
    close(file);
    return kQORInvalidHandle;
  }
  return file;
}

bool QORDirHandle::EntryStatus(std::u16string_view name, QORFileStatus* status) const {
  const char* const native = Native(name);
  struct stat found {};
  if (fd_ < 0 || native == nullptr || fstatat(fd_, native, &found, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  QORFillStatus(found, status);
  return true;
}

bool QORDirHandle::Status(QORFileStatus* status) const {
  return fd_ >= 0 && QORFileStatusOf(fd_, status);
}

QORFileHandle QORDirHandle::CreateNewFile(std::u16string_view name,
                                          std::uint32_t permissions) const {
  const char* const native = Native(name);
  if (fd_ < 0 || native == nullptr) return kQORInvalidHandle;
  const int fd = openat(fd_, native, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(permissions & 0777));
  return fd < 0 ? kQORInvalidHandle : fd;
}

namespace {

// A file without a name is only worth making when it can be given one: without
// the right to link a descriptor, that takes its name under /proc, which a
// chroot or a small container may not have mounted.
bool UnnamedFilesCanBeLinked() {
  static const bool linkable = access("/proc/self/fd", X_OK) == 0;
  return linkable;
}

}  // namespace

QORFileHandle QORDirHandle::CreateUnnamedFile(std::uint32_t permissions) const {
#ifdef O_TMPFILE
  if (fd_ < 0 || !UnnamedFilesCanBeLinked()) return kQORInvalidHandle;
  const int fd =
      openat(fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(permissions & 0777));
  return fd < 0 ? kQORInvalidHandle : fd;
#else
  (void)permissions;
  return kQORInvalidHandle;
#endif
}

namespace {

// Links the unnamed file at name in the directory dirFd (or a path with AT_FDCWD).
bool LinkUnnamedAt(int file, int dirFd, const char* name) {
#ifdef AT_EMPTY_PATH
  if (linkat(file, "", dirFd, name, AT_EMPTY_PATH) == 0) return true;
  if (errno != ENOENT && errno != EPERM) return false;
#endif
  // Without the right to link a descriptor, its name under /proc does.
  return linkat(AT_FDCWD, QORDescriptorName(file).c_str(), dirFd, name, AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

bool QORFileLinkUnnamed(QORFileHandle file, std::u16string_view path) {
  std::string native;
  return QORNativePath(path, &native) && LinkUnnamedAt(file, AT_FDCWD, native.c_str());
}

bool QORDirHandle::LinkUnnamed(QORFileHandle file, std::u16string_view name) const {
  const char* const native = Native(name);
  return fd_ >= 0 && native != nullptr && LinkUnnamedAt(file, fd_, native);
}

bool QORDirHandle::CreateDirectory(std::u16string_view name, std::uint32_t permissions) const {
  const char* const native = Native(name);
  return fd_ >= 0 && native != nullptr &&
         mkdirat(fd_, native, static_cast<mode_t>(permissions & 0777)) == 0;
}

bool QORDirHandle::RemoveFile(std::u16string_view name) const {
  const char* const native = Native(name);
  return fd_ >= 0 && native != nullptr && unlinkat(fd_, native, 0) == 0;
}

bool QORDirHandle::RemoveDirectory(std::u16string_view name) const {
  const char* const native = Native(name);
  return fd_ >= 0 && native != nullptr && unlinkat(fd_, native, AT_REMOVEDIR) == 0;
}

bool QORDirHandle::Rename(std::u16string_view from, std::u16string_view to) const {
  const char* const nativeFrom = Native(from);
  if (fd_ < 0 || nativeFrom == nullptr) return false;
  const std::string first = nativeFrom;  // the buffer takes the next name
  const char* const nativeTo = Native(to);
  return nativeTo != nullptr && renameat(fd_, first.c_str(), fd_, nativeTo) == 0;
}

bool QORDirHandle::ReadLink(std::u16string_view name, std::u16string* target) const {
  const char* const native = Native(name);
  if (fd_ < 0 || native == nullptr) return false;
  if (QORReadLinkAt(fd_, native, target)) return true;
  // readlink's EINVAL: something else has the name now.
  if (errno == EINVAL) QORSetLastErrorCode(kQORErrorNotLink);
  return false;
}

bool QORDirHandle::CreateLink(std::u16string_view target, std::u16string_view name) const {
  std::string nativeTarget;
  if (target.empty() || !QORNativePath(target, &nativeTarget)) return false;
  const char* const native = Native(name);
  return fd_ >= 0 && native != nullptr && symlinkat(nativeTarget.c_str(), fd_, native) == 0;
}

bool QORDirHandle::SetLinkTime(std::u16string_view name, std::uint64_t fileTime) const {
  const char* const native = Native(name);
  struct timespec times[2] = {};
  return fd_ >= 0 && native != nullptr && QORTimesFromFileTime(fileTime, times) &&
         utimensat(fd_, native, times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool QORDirHandle::SetLinkOwner(std::u16string_view name, std::uint32_t owner,
                                std::uint32_t group) const {
  const char* const native = Native(name);
  return fd_ >= 0 && native != nullptr &&
         fchownat(fd_, native, static_cast<uid_t>(owner), static_cast<gid_t>(group),
                  AT_SYMLINK_NOFOLLOW) == 0;
}

bool QORDirHandle::SetPermissions(std::uint32_t permissions) const {
  if (fd_ < 0) return false;
  const auto mode = static_cast<mode_t>(permissions & kQORPermissionBits);
#ifdef O_PATH
  // The handle only names the directory, which fchmod refuses: its name under
  // /proc leads to the directory itself, whatever took its place since.
  if (chmod(QORDescriptorName(fd_).c_str(), mode) == 0) return true;
  if (errno != ENOENT) return false;
#endif
  // Without /proc: a descriptor that may change it, where the owner may read it.
  const int directory = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  const bool changed = fchmod(directory, mode) == 0;
  close(directory);
  return changed;
}

bool QORDirHandle::SetOwner(std::uint32_t owner, std::uint32_t group) const {
  return fd_ >= 0 && fchownat(fd_, "", static_cast<uid_t>(owner), static_cast<gid_t>(group),
                              AT_EMPTY_PATH) == 0;
}

QORFileHandle QORDirHandle::OpenEntry(std::u16string_view name, QORFileStatus* status) const {
  const char* const native = Native(name);
  if (fd_ < 0 || native == nullptr) return kQORInvalidHandle;
  struct stat found {};
  if (fstatat(fd_, native, &found, AT_SYMLINK_NOFOLLOW) != 0) return kQORInvalidHandle;
  if (!(S_ISREG(found.st_mode) || S_ISDIR(found.st_mode))) {
    RefuseKind(found.st_mode);
    return kQORInvalidHandle;
  }
  constexpr int kName = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  int fd = openat(fd_, native, O_RDONLY | O_NONBLOCK | kName);
  if (fd < 0 && errno == EACCES) fd = openat(fd_, native, O_PATH | kName);
  if (fd < 0) {
    TellLinkRefused();
    return kQORInvalidHandle;
  }
  // What was opened is what was looked at: a regular file or a directory.
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || opened.st_ino != found.st_ino || opened.st_dev != found.st_dev ||
      (opened.st_mode & S_IFMT) != (found.st_mode & S_IFMT)) {
    close(fd);
    QORSetLastErrorCode(kQORErrorChanged);
    return kQORInvalidHandle;
  }
  QORFillStatus(opened, status);
  return fd;
}

bool QORDirHandle::LinkFrom(const QORDirHandle& from, std::u16string_view fromName,
                            std::u16string_view name) const {
  const char* const nativeFrom = Native(fromName);
  if (fd_ < 0 || from.fd_ < 0 || nativeFrom == nullptr) return false;
  const std::string source = nativeFrom;  // the buffer takes the next name
  const char* const native = Native(name);
  struct stat found {};
  if (native == nullptr || fstatat(from.fd_, source.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  if (!S_ISREG(found.st_mode)) {
    RefuseKind(found.st_mode);
    return false;
  }
  return linkat(from.fd_, source.c_str(), fd_, native, 0) == 0;
}
