#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fs/dir_handle.h"
#include "fs/entry_posix.h"
#include "platform/name_conversion.h"

bool QORDirHandle::Open(std::u16string_view path) {
  Close();
  std::string native;
  if (!QORNativePath(path, &native)) return false;
  fd_ = open(native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd_ >= 0;
}

void QORDirHandle::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool QORDirHandle::Native(std::u16string_view name) const {
  if (fd_ < 0 || name.empty()) return false;
  QORToNativeName(name, &native_);
  // One name: no separator, no NUL that would cut it short.
  return native_.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

QORFileHandle QORDirHandle::OpenFileForReading(std::u16string_view name) const {
  if (!Native(name)) return kQORInvalidHandle;
  struct stat status {};
  if (fstatat(fd_, native_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(status.st_mode)) {
    return kQORInvalidHandle;
  }
  return QOROpenRegularAt(fd_, native_.c_str());
}

QORFileHandle QORDirHandle::OpenFileForReading(std::u16string_view name,
                                               QORFileStatus* status) const {
  const QORFileHandle file = OpenFileForReading(name);
  if (file != kQORInvalidHandle &&
      !(QORFileStatusOf(file, status) && status->Kind == QORFileKind::Regular)) {
    close(file);
    return kQORInvalidHandle;
  }
  return file;
}

bool QORDirHandle::EntryStatus(std::u16string_view name, QORFileStatus* status) const {
  struct stat found {};
  if (!Native(name) || fstatat(fd_, native_.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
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
  if (!Native(name)) return kQORInvalidHandle;
  const int fd = openat(fd_, native_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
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
  const std::string byName = "/proc/self/fd/" + std::to_string(file);
  return linkat(AT_FDCWD, byName.c_str(), dirFd, name, AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

bool QORFileLinkUnnamed(QORFileHandle file, std::u16string_view path) {
  std::string native;
  return QORNativePath(path, &native) && LinkUnnamedAt(file, AT_FDCWD, native.c_str());
}

bool QORDirHandle::LinkUnnamed(QORFileHandle file, std::u16string_view name) const {
  return Native(name) && LinkUnnamedAt(file, fd_, native_.c_str());
}

QORFileHandle QORDirHandle::OpenEntry(std::u16string_view name, QORFileStatus* status) const {
  if (!Native(name)) return kQORInvalidHandle;
  struct stat found {};
  if (fstatat(fd_, native_.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
      !(S_ISREG(found.st_mode) || S_ISDIR(found.st_mode))) {
    return kQORInvalidHandle;
  }
  constexpr int kName = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  int fd = openat(fd_, native_.c_str(), O_RDONLY | O_NONBLOCK | kName);
  if (fd < 0 && errno == EACCES) fd = openat(fd_, native_.c_str(), O_PATH | kName);
  if (fd < 0) return kQORInvalidHandle;
  // What was opened is what was looked at: a regular file or a directory.
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || opened.st_ino != found.st_ino || opened.st_dev != found.st_dev ||
      (opened.st_mode & S_IFMT) != (found.st_mode & S_IFMT)) {
    close(fd);
    return kQORInvalidHandle;
  }
  QORFillStatus(opened, status);
  return fd;
}

bool QORDirHandle::LinkFrom(const QORDirHandle& from, std::u16string_view fromName,
                            std::u16string_view name) const {
  std::string source;
  if (!from.Native(fromName)) return false;
  source.swap(from.native_);
  struct stat found {};
  return Native(name) && fstatat(from.fd_, source.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(found.st_mode) && linkat(from.fd_, source.c_str(), fd_, native_.c_str(), 0) == 0;
}

bool QORDirHandle::Rename(std::u16string_view fromName, std::u16string_view name) const {
  std::string source;
  if (!Native(fromName)) return false;
  source.swap(native_);
  return Native(name) && renameat(fd_, source.c_str(), fd_, native_.c_str()) == 0;
}

bool QORDirHandle::DeleteFile(std::u16string_view name) const {
  return Native(name) && unlinkat(fd_, native_.c_str(), 0) == 0;
}

QORFileHandle QOROpenEntry(std::u16string_view path, QORFileStatus* status) {
  const std::size_t separator = path.rfind(u'/');
  if (separator == std::u16string_view::npos) return kQORInvalidHandle;
  QORDirHandle directory;
  if (!directory.Open(separator == 0 ? std::u16string_view(u"/") : path.substr(0, separator))) {
    return kQORInvalidHandle;
  }
  return directory.OpenEntry(path.substr(separator + 1), status);
}
