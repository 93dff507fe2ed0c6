// A directory held open, so that calls on its entries name them alone. Each
// call then skips the walk from the root down to the directory, which costs
// more than the call itself in a deep tree; and once a directory is held, no
// link that takes the place of a directory on its way can lead a call elsewhere.
//
// Names given to the calls below are single names: no separator, not "." or
// "..", not empty; anything else fails (as a failure of that entry alone,
// QORLastFailureScope). No call follows a link at the name it is given: it
// acts on the link itself, or fails. One handle may serve several threads at
// once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fs/file_access.h"
#include "fs/file_ops.h"

// windows.h makes these macros for their wide calls; below they name members.
#ifdef CreateDirectory
#undef CreateDirectory
#endif
#ifdef RemoveDirectory
#undef RemoveDirectory
#endif

// Gives the file made by CreateUnnamedFile the name path (in the directory it
// was made in); fails, changing nothing, when anything is at path already.
bool QORFileLinkUnnamed(QORFileHandle file, std::u16string_view path);

class QORDirHandle {
 public:
  // How OpenBelow ended.
  enum class Reach {
    Opened,
    Missing,  // a directory on the way is not there
    Blocked,  // something else stands on the way (a link, a file), or it cannot be opened
  };

  QORDirHandle() = default;
  ~QORDirHandle() { Close(); }
  QORDirHandle(const QORDirHandle&) = delete;
  QORDirHandle& operator=(const QORDirHandle&) = delete;

  // Opens the directory at path, links on the way followed as any path call
  // follows them (a root is the user's choice); nothing is read from it.
  // False when path names no directory.
  bool Open(std::u16string_view path);
  // Opens the directory relativeName (names joined by the platform's
  // separator) below the directory held by parent, never through a link and
  // never above parent. The handle is closed unless it gives Opened.
  Reach OpenBelow(const QORDirHandle& parent, std::u16string_view relativeName);
  void Close();
  bool Valid() const { return fd_ != kQORInvalidHandle; }

  // Opens the regular file called name in the directory for reading straight
  // through. The entry's type is looked at first, without opening it, and a
  // link at name is never followed: anything but a regular file gives -1
  // without being opened. The file is opened for non-blocking transfers,
  // which regular files do not heed; QORFileRead makes it blocking should a
  // file system ask for it, once it has seen that it holds a regular file.
  // Where the owner allows it, reading does not update the access time.
  QORFileHandle OpenFileForReading(std::u16string_view name) const;
  // The same, and the status of the file opened, taken from the open file
  // itself (so it is known to be a regular file, and blocking transfers are
  // not needed).
  QORFileHandle OpenFileForReading(std::u16string_view name, QORFileStatus* status) const;
  // The status of the entry name itself (a link is a link); false when there is none.
  bool EntryStatus(std::u16string_view name, QORFileStatus* status) const;
  // The status of the directory.
  bool Status(QORFileStatus* status) const;

  // Creates a file called name that did not exist, for reading and writing,
  // with at most the given permission bits (the process's umask takes its
  // share); an existing entry of any kind, a link too, fails.
  QORFileHandle CreateNewFile(std::u16string_view name, std::uint32_t permissions) const;
  // Creates a file without a name in the directory, for reading and writing,
  // with at most the given permission bits: it vanishes with its last
  // descriptor unless LinkUnnamed gives it a name. -1 where the file system
  // has no such files, or where it could not be given a name.
  QORFileHandle CreateUnnamedFile(std::uint32_t permissions) const;
  // Gives the file made by CreateUnnamedFile in this directory the name name;
  // fails, changing nothing, when anything is there already.
  bool LinkUnnamed(QORFileHandle file, std::u16string_view name) const;
  // Creates the directory name with at most the given permission bits; fails
  // when anything is there already.
  bool CreateDirectory(std::u16string_view name, std::uint32_t permissions) const;
  // Removes the entry name when it is no directory (a link is removed, never
  // what it points to).
  bool RemoveFile(std::u16string_view name) const;
  // Removes the empty directory name; anything else there (a link too) fails.
  bool RemoveDirectory(std::u16string_view name) const;
  // Renames the entry from over the entry to, both in this directory, in one
  // step: to is replaced whole, or stays as it was. A directory at to is never
  // replaced by anything else.
  bool Rename(std::u16string_view from, std::u16string_view to) const;

  // Symbolic links, as the entries they are. Targets are texts, kept exactly
  // as they are (a relative target stays relative) and converted losslessly.
  //
  // The target text of the link name; false when name is no link.
  bool ReadLink(std::u16string_view name, std::u16string* target) const;
  // Makes a link called name holding target; fails when anything is there.
  bool CreateLink(std::u16string_view target, std::u16string_view name) const;
  // Access and modification time of the link name itself, from a Windows file time.
  bool SetLinkTime(std::u16string_view name, std::uint64_t fileTime) const;
  // Owner and group of the link name itself.
  bool SetLinkOwner(std::u16string_view name, std::uint32_t owner, std::uint32_t group) const;

  // The directory's own permission bits (kQORPermissionBits only) and owner.
  bool SetPermissions(std::uint32_t permissions) const;
  bool SetOwner(std::uint32_t owner, std::uint32_t group) const;

  // Opens the regular file or directory called name, never through a link
  // and never anything else (no device or FIFO is opened), to change what it
  // carries: owner, bits, lists, attributes, times (fs/entry_metadata.h). The
  // handle may serve for nothing else: where the process may not read the
  // entry it only names it. status gets what it is. -1 when it is none of the two.
  QORFileHandle OpenEntry(std::u16string_view name, QORFileStatus* status) const;
  // The directory itself, for the same changes; valid while this is open.
  QORFileHandle Entry() const { return fd_; }
  // Gives the file fromName of the directory from a second name, name in this
  // directory (a hard link); fails, changing nothing, when anything is at name
  // or fromName is no regular file.
  bool LinkFrom(const QORDirHandle& from, std::u16string_view fromName,
                std::u16string_view name) const;

 private:
  friend class QORDirLock;
  friend class QORUringReadRing;  // opens and reads many files of many handles at once

  // The native form of a single name, in a buffer of the calling thread (a
  // handle may be used by several threads at once); null when it is none.
  static const char* Native(std::u16string_view name);
  // OpenBelow a name at a time.
  Reach WalkBelow(QORFileHandle parentFd, std::u16string_view relativeName);

  QORFileHandle fd_ = kQORInvalidHandle;  // a descriptor, or a HANDLE on Windows
};

// How OpenBelow resolves a name of several directories: where the kernel can
// refuse every link on the way in one call (openat2 on Linux), it does;
// elsewhere a walk opens one directory at a time. Both refuse the same.
// True when the kernel's way is used.
bool QORKernelResolvesBelow();
// Makes OpenBelow walk one directory at a time even where the kernel could
// resolve the whole name (the tests of both ways).
void QORForceWalkBelow(bool force);
