/*
 * Fills QORFileStatus from stat results and changes entries' modes and owners on POSIX systems,
 * never through a symbolic link when working by path. Handle calls act on the descriptor: SetMode
 * gives QORThroughDescriptor both a descriptor and a path form. Path calls first convert with
 * QORNativePath. QORCreationMask reads the umask from the process's status file rather than
 * calling umask.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fs/entry_posix.h"
#include "fs/file_access.h"

namespace {

// FIFOs, sockets and devices all come out as Other.
QORFileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return QORFileKind::Regular;
  if (S_ISDIR(mode)) return QORFileKind::Directory;
  if (S_ISLNK(mode)) return QORFileKind::Link;
  return QORFileKind::Other;
}

}  // namespace

void QORFillStatus(const struct stat& from, QORFileStatus* status) {
  status->Kind = KindOf(from.st_mode);
  status->Device = from.st_dev;
  status->Inode = from.st_ino;
  status->Size = static_cast<std::uint64_t>(from.st_size);
  // Mode 0104755 gives Permissions 0755 and SpecialBits 04000.
  status->Permissions = from.st_mode & kQORPermissionBits;
  status->SpecialBits = from.st_mode & 07000;
  status->Owner = from.st_uid;
  status->Group = from.st_gid;
  status->LinkCount = static_cast<std::uint32_t>(from.st_nlink);
  // st_blocks counts 512-byte units, whatever the file system's block size.
  status->AllocatedBytes = static_cast<std::uint64_t>(from.st_blocks) * 512;
  status->Modified = {from.st_mtim.tv_sec, static_cast<std::uint32_t>(from.st_mtim.tv_nsec)};
}

bool QORFileStatusOf(QORFileHandle handle, QORFileStatus* status) {
  struct stat found {};
  if (fstat(handle, &found) != 0) return false;
  QORFillStatus(found, status);
  return true;
}

bool QORPathStatus(std::u16string_view path, bool followLinks, QORFileStatus* status) {
  std::string native;
  struct stat found {};
  if (!QORNativePath(path, &native) ||
      (followLinks ? stat(native.c_str(), &found) : lstat(native.c_str(), &found)) != 0) {
    return false;
  }
  QORFillStatus(found, status);
  return true;
}

namespace {

bool SetMode(QORFileHandle handle, mode_t mode) {
  // SetMode passes both a descriptor form and a path form of the change; QORThroughDescriptor
  // applies one of them to the handle.
  return QORThroughDescriptor(
      handle, [mode](int fd) { return fchmod(fd, mode); },
      [mode](const char* name) { return chmod(name, mode); });
}

}  // namespace

bool QORFileSetPermissions(QORFileHandle handle, std::uint32_t permissions) {
  // Masking drops set-user-ID, set-group-ID and sticky.
  return SetMode(handle, static_cast<mode_t>(permissions & kQORPermissionBits));
}

bool QORFileSetPermissionsWithSetId(QORFileHandle handle, std::uint32_t permissions) {
  // Keeps 06000 but never sticky 01000.
  return SetMode(handle, static_cast<mode_t>(permissions & (kQORPermissionBits | kQORSetIdBits)));
}

bool QORFileSetOwner(QORFileHandle handle, std::uint32_t owner, std::uint32_t group) {
  const auto uid = static_cast<uid_t>(owner);
  const auto gid = static_cast<gid_t>(group);
  // The empty name with AT_EMPTY_PATH acts on the descriptor's own entry, and AT_SYMLINK_NOFOLLOW
  // keeps it from following a link.
  return fchownat(handle, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0;
}

bool QORSetPermissions(std::u16string_view path, std::uint32_t permissions) {
  std::string native;
  if (!QORNativePath(path, &native)) return false;
  const auto mode = static_cast<mode_t>(permissions & kQORPermissionBits);
  if (fchmodat(AT_FDCWD, native.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0) return true;
  // Only the not-supported answers lead to the fallback; every other error is returned as it is.
  if (errno != EOPNOTSUPP && errno != ENOTSUP) return false;
  // The C library cannot change a mode without following links: look first,
  // and never change a link's target.
  struct stat found {};
  return lstat(native.c_str(), &found) == 0 && !S_ISLNK(found.st_mode) &&
         chmod(native.c_str(), mode) == 0;
}

bool QORSetOwner(std::u16string_view path, std::uint32_t owner, std::uint32_t group) {
  std::string native;
  // lchown changes a link itself, never its target.
  return QORNativePath(path, &native) &&
         lchown(native.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0;
}

bool QORMayGiveAway() { return geteuid() == 0; }

std::uint32_t QORNewEntryOwner() { return geteuid(); }

std::uint32_t QORNewEntryGroup(const QORFileStatus& directory) {
  // A directory with S_ISGID (02000) passes its own group to new entries.
  return (directory.SpecialBits & S_ISGID) != 0 ? directory.Group : getegid();
}

bool QORCreationMask(std::uint32_t* mask) {
  // The umask call itself would change it, for every thread, for a moment.
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  // One byte is held back for the terminator written below.
  const ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  if (length <= 0) return false;
  text[length] = '\0';
  // Requiring the newline means "Umask:" is matched only at the start of a line.
  const char* const field = std::strstr(text, "\nUmask:");
  if (field == nullptr) return false;
  char* end = nullptr;
  // Seven units skip "\nUmask:"; strtoul skips the tab and reads octal, so "0022" gives 022.
  const unsigned long value = std::strtoul(field + 7, &end, 8);
  // No digits, or a value beyond 0777, counts as not told.
  if (end == field + 7 || value > 0777) return false;
  *mask = static_cast<std::uint32_t>(value);
  return true;
}
