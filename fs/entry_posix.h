// What the POSIX file operations and the enumerator share: turning a wide path
// into a name for a system call, and the attribute bits of an entry.
#pragma once

#include <errno.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

// False when no system call could take the path: it holds a NUL code unit (the
// call would see a shorter, different path) or it is longer than the kernel
// accepts, which is then known without converting it.
bool QORNativePath(std::u16string_view path, std::string* native);

// The last component of a native path, ignoring trailing separators.
std::string_view QORLastComponent(std::string_view nativePath);

// Attribute bits of an entry from its status (lstat, or stat of a link's
// target) and its name: hidden for a name beginning with '.' (but not "." and
// ".."); a link is the reparse-point bit and nothing else; otherwise directory,
// system for FIFOs, sockets and devices, and read-only when the owner may not write.
std::uint32_t QORAttributesFromStatus(const struct stat& status, std::string_view name);

// Opens name in the directory dirFd (or a path with AT_FDCWD) for reading,
// non-blocking, never through a link at name, without updating the access
// time where the owner allows it. For an entry already seen to be a regular
// file; -1 when it cannot be opened.
int QOROpenRegularAt(int dirFd, const char* name);
// The flags QOROpenRegularAt opens with now: O_NOATIME until the system has
// refused it once (EPERM: the process does not own the file), which
// QORNoteAccessTimeRefused records for every later open.
int QORRegularOpenFlags();
void QORNoteAccessTimeRefused();

// Runs call(fd) and, when fd was opened only to name its entry (O_PATH, which
// most calls refuse with EBADF), call(-1, path) again with the descriptor's name
// under /proc, which leads to that very entry. For descriptors of regular
// files and directories only: the name of a link's descriptor would be followed.
template <typename OnDescriptor, typename OnName>
bool QORThroughDescriptor(int fd, OnDescriptor&& onDescriptor, OnName&& onName);
std::string QORDescriptorName(int fd);

struct QORAccessControl;
// The access control lists of the regular file or directory name in dirFd,
// whose path is path (for kernels without calls relative to a directory).
// False when the file system holds no lists (*lists is then empty).
bool QORAccessControlAt(int dirFd, const char* name, const std::string& path, bool directory,
                        QORAccessControl* lists);

struct QORFileStatus;
// A status as the file operations give it.
void QORFillStatus(const struct stat& from, QORFileStatus* status);

// The target text of the link name in the directory dirFd (or a path with
// AT_FDCWD); false when it is no link.
bool QORReadLinkAt(int dirFd, const char* name, std::u16string* target);

// Windows file time of the entry's modification time.
std::uint64_t QORLastWriteTime(const struct stat& status);
// Access and modification time both set from a Windows file time; false when
// the instant does not fit the host's time type.
bool QORTimesFromFileTime(std::uint64_t fileTime, struct timespec times[2]);

template <typename OnDescriptor, typename OnName>
bool QORThroughDescriptor(int fd, OnDescriptor&& onDescriptor, OnName&& onName) {
  if (onDescriptor(fd) == 0) return true;
  if (errno != EBADF) return false;
  return onName(QORDescriptorName(fd).c_str()) == 0;
}
