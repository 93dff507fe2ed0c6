// What an entry carries besides its bytes, its permission bits and its owner:
// its access control lists, its other extended attributes and its exact
// modification time. Every call takes a handle to the entry itself, so no path
// a link could redirect is ever walked; a handle opened only to name the entry
// (QORDirHandle::OpenEntry) serves as well as one opened for reading.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fs/file_access.h"
#include "fs/file_ops.h"

// The access control lists of an entry beyond its permission bits, in the
// system's own encoding, compared and carried as bytes: on POSIX the
// system.posix_acl_access and system.posix_acl_default extended attributes,
// on Windows the entry's discretionary list (Inherited then stays empty).
struct QORAccessControl {
  std::string Access;     // who may do what with the entry; empty: the permission bits alone
  std::string Inherited;  // a directory's list for the entries made in it; empty: none

  bool Empty() const { return Access.empty() && Inherited.empty(); }
  friend bool operator==(const QORAccessControl&, const QORAccessControl&) = default;
};

// Reads the entry's lists (Inherited only for a directory). False when they
// cannot be read; a file system without lists gives true and empty lists.
bool QORFileAccessControl(QORFileHandle entry, bool directory, QORAccessControl* lists);
// Gives the entry exactly these lists: an empty one is removed, so only the
// permission bits speak. False when the file system cannot hold them.
bool QORFileSetAccessControl(QORFileHandle entry, bool directory, const QORAccessControl& lists);
// Permission bits for a copy whose file system refused the list access: the
// group and others may do only what every user and group the list names may
// do, so nobody the list held back gains through the bits. On Windows the
// bits alone carry nothing and the function gives permissions unchanged.
std::uint32_t QORPermissionsWithoutList(std::uint32_t permissions, std::string_view access);

enum class QORAttributesCarried : std::uint8_t {
  All,           // everything the destination's file system holds
  ListRefused,   // the destination refused the access control list
};
// Copies the extended attributes of from to to where to's file system holds
// them: the user's own (user.*), a program's capabilities, the access control
// lists, and with trusted the administrator's own (trusted.*, for root). One
// list call on from; a file without attributes costs nothing more. An
// attribute the destination refuses is left out; only a refused list is told.
QORAttributesCarried QORFileCopyExtendedAttributes(QORFileHandle from, QORFileHandle to,
                                                   bool directory, bool trusted);

// A Windows file time (100 ns units since 1601) as an exact time.
QORExactTime QORExactTimeOf(std::uint64_t fileTime);

// Sets the modification time to time exactly (to what the file system keeps
// of it), and the access time to the same.
bool QORFileSetExactTime(QORFileHandle entry, QORExactTime time);
