// A directory held open so that calls on its entries name them alone: each
// call then skips the walk from the root down to the directory, which costs
// more than the call itself in a deep tree.
#pragma once

#include <string>
#include <string_view>

#include "fs/file_access.h"
#include "fs/file_ops.h"

// windows.h makes DeleteFile a macro for DeleteFileW; below it names a member.
#ifdef DeleteFile
#undef DeleteFile
#endif

// Gives the file made by CreateUnnamedFile the name path (in the directory it
// was made in); fails, changing nothing, when anything is at path already.
bool QORFileLinkUnnamed(QORFileHandle file, std::u16string_view path);

// QORDirHandle::OpenEntry for the entry at path: the directory that holds
// it is reached as any path call reaches it, the entry itself never through
// a link. The mirror root, chosen by the user, may be given as a link.
QORFileHandle QOROpenEntry(std::u16string_view path, QORFileStatus* status);

class QORDirHandle {
 public:
  QORDirHandle() = default;
  ~QORDirHandle() { Close(); }
  QORDirHandle(const QORDirHandle&) = delete;
  QORDirHandle& operator=(const QORDirHandle&) = delete;

  // Opens the directory at path, links on the way followed as any path call
  // follows them; nothing is read from it. False when path names no directory.
  bool Open(std::u16string_view path);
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
  // The same, and the status of the file opened (which is then known to be a
  // regular file, and blocking transfers are not needed).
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
  // descriptor unless QORFileLinkUnnamed gives it a name. -1 where the file
  // system has no such files, or where it could not be given a name.
  QORFileHandle CreateUnnamedFile(std::uint32_t permissions) const;
  // QORFileLinkUnnamed for the entry name of this directory.
  bool LinkUnnamed(QORFileHandle file, std::u16string_view name) const;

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
  // Renames fromName over name, both in this directory, in one step; a
  // directory at name is never replaced by a file.
  bool Rename(std::u16string_view fromName, std::u16string_view name) const;
  // Deletes the file (never a directory) called name.
  bool DeleteFile(std::u16string_view name) const;

 private:
  // The native form of a single name in native_; false when it is none.
  bool Native(std::u16string_view name) const;

  QORFileHandle fd_ = kQORInvalidHandle;  // a descriptor, or a HANDLE on Windows
  mutable std::string native_;            // the last name converted (POSIX)
};
