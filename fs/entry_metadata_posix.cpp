#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include "fs/entry_metadata.h"
#include "fs/entry_posix.h"

namespace {

constexpr const char* kAccessList = "system.posix_acl_access";
constexpr const char* kInheritedList = "system.posix_acl_default";

// The file system keeps no extended attributes, or none of this name.
bool NothingThere(int error) { return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP; }

// Reads the attribute name of fd into *value, growing it as needed; false with
// errno set when there is none or it cannot be read.
bool GetAttribute(int fd, const char* name, std::string* value) {
  for (std::size_t room = 256;; room *= 4) {
    value->resize(room);
    ssize_t length = fgetxattr(fd, name, value->data(), room);
    if (length < 0 && errno == EBADF) {
      length = getxattr(QORDescriptorName(fd).c_str(), name, value->data(), room);
    }
    if (length >= 0) {
      value->resize(static_cast<std::size_t>(length));
      return true;
    }
    if (errno != ERANGE || room > (std::size_t{1} << 24)) return false;
  }
}

bool SetAttribute(int fd, const char* name, std::string_view value) {
  return QORThroughDescriptor(
      fd, [&](int d) { return fsetxattr(d, name, value.data(), value.size(), 0); },
      [&](const char* path) { return setxattr(path, name, value.data(), value.size(), 0); });
}

bool RemoveAttribute(int fd, const char* name) {
  if (QORThroughDescriptor(
          fd, [&](int d) { return fremovexattr(d, name); },
          [&](const char* path) { return removexattr(path, name); })) {
    return true;
  }
  return NothingThere(errno);
}

// The names of fd's extended attributes, each ended by a NUL; false when none
// can be listed.
bool ListAttributes(int fd, std::string* names) {
  for (std::size_t room = 1024;; room *= 4) {
    names->resize(room);
    ssize_t length = flistxattr(fd, names->data(), room);
    if (length < 0 && errno == EBADF) {
      length = listxattr(QORDescriptorName(fd).c_str(), names->data(), room);
    }
    if (length >= 0) {
      names->resize(static_cast<std::size_t>(length));
      return true;
    }
    if (errno != ERANGE || room > (std::size_t{1} << 24)) return false;
  }
}

// The attributes a copy carries: the user's own, a program's capabilities,
// the lists, and with trusted the administrator's own. Others (security
// labels a policy gives each file, a file system's own) are the destination's.
bool Carried(std::string_view name, bool directory, bool trusted) {
  return name.starts_with("user.") || name == "security.capability" || name == kAccessList ||
         (directory && name == kInheritedList) || (trusted && name.starts_with("trusted."));
}

bool SetOrRemove(int fd, const char* name, const std::string& value) {
  return value.empty() ? RemoveAttribute(fd, name) : SetAttribute(fd, name, value);
}

bool ReadList(int fd, const char* name, std::string* value) {
  if (GetAttribute(fd, name, value)) return true;
  value->clear();
  return NothingThere(errno);
}

// listxattrat(2), which lists an entry named relative to a directory; Linux
// 6.13 and later. Its number is the same on every architecture listed.
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
constexpr long kListAttributesAt = 465;
#else
constexpr long kListAttributesAt = -1;
#endif
std::atomic<bool> listAtMissing{kListAttributesAt < 0};

ssize_t ListAt(int dirFd, const char* name, const std::string& path, char* list, std::size_t size) {
  if (!listAtMissing.load(std::memory_order_relaxed)) {
    const long length = syscall(kListAttributesAt, dirFd, name, AT_SYMLINK_NOFOLLOW, list, size);
    if (length >= 0 || errno != ENOSYS) return length;
    listAtMissing.store(true, std::memory_order_relaxed);
  }
  return llistxattr(path.c_str(), list, size);
}

bool Holds(std::string_view names, std::string_view name) {
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = std::min(names.find('\0', at), names.size());
    if (names.substr(at, end - at) == name) return true;
    at = end + 1;
  }
  return false;
}

// The attribute name of the entry name in dirFd itself, reached without
// following a link; empty when it has none. By its path only where the
// descriptor's name under /proc is missing.
void ReadNamed(int dirFd, const char* entry, const std::string& path, const char* name,
               std::string* value) {
  const int fd = openat(dirFd, entry, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    const bool read = GetAttribute(fd, name, value);
    const int error = errno;
    close(fd);
    if (read) return;
    if (error != ENOENT) {
      value->clear();
      return;
    }
  }
  for (std::size_t room = 256; room <= (std::size_t{1} << 24); room *= 4) {
    value->resize(room);
    const ssize_t length = lgetxattr(path.c_str(), name, value->data(), room);
    if (length >= 0) {
      value->resize(static_cast<std::size_t>(length));
      return;
    }
    if (errno != ERANGE) break;
  }
  value->clear();
}

}  // namespace

bool QORAccessControlAt(int dirFd, const char* name, const std::string& path, bool directory,
                        QORAccessControl* lists) {
  lists->Access.clear();
  lists->Inherited.clear();
  // Most entries have no attributes at all: one call tells.
  char small[512];
  ssize_t length = ListAt(dirFd, name, path, small, sizeof small);
  std::string large;
  if (length < 0 && errno == ERANGE) {
    large.resize(1 << 16);
    length = ListAt(dirFd, name, path, large.data(), large.size());
  }
  if (length < 0) return !NothingThere(errno);
  const std::string_view names(large.empty() ? small : large.data(),
                               static_cast<std::size_t>(length));
  if (Holds(names, kAccessList)) ReadNamed(dirFd, name, path, kAccessList, &lists->Access);
  if (directory && Holds(names, kInheritedList)) {
    ReadNamed(dirFd, name, path, kInheritedList, &lists->Inherited);
  }
  return true;
}

bool QORFileAccessControl(QORFileHandle entry, bool directory, QORAccessControl* lists) {
  lists->Inherited.clear();
  return ReadList(entry, kAccessList, &lists->Access) &&
         (!directory || ReadList(entry, kInheritedList, &lists->Inherited));
}

bool QORFileSetAccessControl(QORFileHandle entry, bool directory, const QORAccessControl& lists) {
  return SetOrRemove(entry, kAccessList, lists.Access) &&
         (!directory || SetOrRemove(entry, kInheritedList, lists.Inherited));
}

std::uint32_t QORPermissionsWithoutList(std::uint32_t permissions, std::string_view access) {
  // The list as the kernel gives it: a 4-byte version 2, then entries of a
  // 16-bit tag, 16-bit rights and a 32-bit id, all little-endian.
  constexpr std::size_t kHeader = 4;
  constexpr std::size_t kEntry = 8;
  constexpr std::uint16_t kNamedUser = 0x02;
  constexpr std::uint16_t kOwningGroup = 0x04;
  constexpr std::uint16_t kNamedGroup = 0x08;
  constexpr std::uint16_t kMask = 0x10;
  if (access.empty()) return permissions;
  const std::uint32_t ownerOnly = permissions & kQOROwnerAll;
  if (access.size() < kHeader || (access.size() - kHeader) % kEntry != 0) return ownerOnly;
  std::uint32_t allowed = 7;  // what every user and group the list names may do
  for (std::size_t at = kHeader; at < access.size(); at += kEntry) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(access[at + k]); };
    const auto tag = static_cast<std::uint16_t>(byte(0) | byte(1) << 8);
    const auto rights = static_cast<std::uint32_t>(byte(2) | byte(3) << 8);
    if (tag == kNamedUser || tag == kOwningGroup || tag == kNamedGroup || tag == kMask) {
      allowed &= rights;
    }
  }
  return ownerOnly | (permissions & (allowed << 3)) | (permissions & allowed);
}

QORAttributesCarried QORFileCopyExtendedAttributes(QORFileHandle from, QORFileHandle to,
                                                   bool directory, bool trusted) {
  QORAttributesCarried carried = QORAttributesCarried::All;
  std::string names;
  if (!ListAttributes(from, &names) || names.empty()) return carried;
  std::string value;
  for (std::size_t at = 0; at < names.size();) {
    const char* const name = names.c_str() + at;
    const std::size_t length = std::strlen(name);
    at += length + 1;
    if (!Carried({name, length}, directory, trusted) || !GetAttribute(from, name, &value)) {
      continue;
    }
    if (!SetAttribute(to, name, value) && std::strcmp(name, kAccessList) == 0) {
      carried = QORAttributesCarried::ListRefused;
    }
  }
  return carried;
}

bool QORFileSetExactTime(QORFileHandle entry, QORExactTime time) {
  struct timespec times[2] = {};
  times[0].tv_sec = static_cast<time_t>(time.Seconds);
  times[0].tv_nsec = static_cast<long>(time.Nanoseconds);
  times[1] = times[0];
  return QORThroughDescriptor(
      entry, [&](int fd) { return futimens(fd, times); },
      [&](const char* name) { return utimensat(AT_FDCWD, name, times, 0); });
}
