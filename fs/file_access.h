// Which file an entry is, who owns it and who may use it: what a copy carries
// over besides its bytes and times, and how two paths are known to name one
// file. Every result comes back through the return value.
#pragma once

#include <cstdint>
#include <string_view>

#include "fs/file_ops.h"

// The permission bits that travel with a copy: read, write and search for
// owner, group and others; never set-user-ID, set-group-ID or sticky.
inline constexpr std::uint32_t kQORPermissionBits = 0777;
// Set-user-ID and set-group-ID: carried only together with the owner and group.
inline constexpr std::uint32_t kQORSetIdBits = 06000;
// What the owner needs to create, delete and rename entries in a directory.
inline constexpr std::uint32_t kQOROwnerAll = 0700;

enum class QORFileKind { Regular, Directory, Link, Other };

// A modification time as exact as the file system keeps it.
struct QORExactTime {
  std::int64_t Seconds = 0;  // since 1970-01-01 UTC
  std::uint32_t Nanoseconds = 0;

  friend bool operator==(const QORExactTime&, const QORExactTime&) = default;
};

struct QORFileStatus {
  QORFileKind Kind = QORFileKind::Other;
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint64_t Size = 0;
  std::uint32_t Permissions = 0;  // kQORPermissionBits only
  std::uint32_t SpecialBits = 0;  // set-user-ID 04000, set-group-ID 02000, sticky 01000
  std::uint32_t Owner = 0;
  std::uint32_t Group = 0;
  std::uint32_t LinkCount = 1;       // names the file has
  std::uint64_t AllocatedBytes = 0;  // below Size for a file with holes
  QORExactTime Modified;

  // Two statuses of one file (hard links, or one file reached two ways).
  bool SameFile(const QORFileStatus& other) const {
    return Device == other.Device && Inode == other.Inode;
  }
};

// Makes the last error (QORLastErrorCode) say why an entry of kind found is
// refused where one of kind wanted is needed: "Is a symbolic link", "Not a
// regular file", ...
void QORRefuseKind(QORFileKind found, QORFileKind wanted);

// The status of an open file.
bool QORFileStatusOf(QORFileHandle handle, QORFileStatus* status);
// The status of the entry itself (a link is a link), or with followLinks of
// what it leads to.
bool QORPathStatus(std::u16string_view path, bool followLinks, QORFileStatus* status);

// The handle may be one opened only to name its entry (QORDirHandle::OpenEntry).
bool QORFileSetPermissions(QORFileHandle handle, std::uint32_t permissions);
// The same with set-user-ID and set-group-ID as permissions has them (never
// sticky); set them after the owner, whose change clears them.
bool QORFileSetPermissionsWithSetId(QORFileHandle handle, std::uint32_t permissions);
bool QORFileSetOwner(QORFileHandle handle, std::uint32_t owner, std::uint32_t group);
// On the entry itself; a link is refused, so nothing is ever changed through one.
bool QORSetPermissions(std::u16string_view path, std::uint32_t permissions);
bool QORSetOwner(std::u16string_view path, std::uint32_t owner, std::uint32_t group);

// True when this process may give files away to other users (root): only then
// are owner and group carried over.
bool QORMayGiveAway();

// Who a new entry of this process belongs to, before anything changes it:
// the process's effective user, and its effective group unless the directory
// that holds the entry passes its own group on (set-group-ID).
std::uint32_t QORNewEntryOwner();
std::uint32_t QORNewEntryGroup(const QORFileStatus& directory);
// The permission bits the process takes away from every entry it creates (its
// umask), read without changing it; false when the system does not tell.
bool QORCreationMask(std::uint32_t* mask);
