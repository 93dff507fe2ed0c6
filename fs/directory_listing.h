// One directory of an enumeration, opened and read entry by entry: the part of
// QORFileSearchW that each platform provides (file_search_posix.cpp,
// file_search_win32.cpp). The queue of pending directories is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fs/file_search.h"

// A directory's identity: device and inode, or volume serial number and file
// index. An inode of 0 is unknown (a file system without file indexes) and
// matches nothing.
struct QORDirIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
};

// One directory on the path from the root to a pending directory, the pending
// directory itself first. A directory whose identity is on the chain of the
// directory being listed is that directory or one of its ancestors (a bind
// mount or junction of an ancestor): entering it again would never end.
struct QORDirChain {
  QORDirIdentity Identity;
  std::shared_ptr<const QORDirChain> Parent;

  bool Holds(const QORDirIdentity& identity) const {
    for (const QORDirChain* link = this; link != nullptr; link = link->Parent.get()) {
      if (link->Identity.Inode != 0 && link->Identity.Device == identity.Device &&
          link->Identity.Inode == identity.Inode) {
        return true;
      }
    }
    return false;
  }
};

class QORDirectoryListing {
 public:
  enum class Opened { Yes, Missing, Failed };

  QORDirectoryListing();
  ~QORDirectoryListing();
  QORDirectoryListing(const QORDirectoryListing&) = delete;
  QORDirectoryListing& operator=(const QORDirectoryListing&) = delete;

  // Names to list from now on: "*" and "*.*" are every name.
  void SetMask(std::u16string_view mask);
  // Whether each entry's access control lists are read too (QORFindData::Lists).
  void SetReadAccessControl(bool read);
  // Opens the directory at path for listing, closing the one open before. A
  // link at its end is followed only with followLink (the root); with an
  // expected identity only when the path still leads to that very directory
  // (it may have been replaced, or a component swapped for a link, since it
  // was found). Missing: nothing there is a directory to list.
  Opened Open(std::u16string_view path, bool followLink, const QORDirIdentity* expected,
              QORDirIdentity* identity);
  bool IsOpen() const;
  void Close();
  // The next entry that passes the mask: its name, its find data (a link is
  // the reparse-point bit, never a directory) and, for a directory, its
  // identity. False when the directory is exhausted. *failed is set when the
  // directory could not be read whole: an entry that could not be looked at
  // (the listing goes on), or a read that ended it.
  bool Next(std::u16string* name, QORFindData* data, QORDirIdentity* identity, bool* failed);

 private:
  struct Host;
  std::unique_ptr<Host> host_;
};
