// The directories on the way from a root down to the entries of a pass, held
// open. A walk in name order reaches the directory of its next entry from the
// deepest one it shares with the last, one name at a time and never through a
// link; every call on an entry then goes through the handle of the directory
// that holds it. So no link that takes a directory's place while a run goes on
// can lead a change, or a read, outside the root.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fs/dir_handle.h"

class QORDirectoryChain {
 public:
  using Handle = std::shared_ptr<const QORDirHandle>;
  using Reach = QORDirHandle::Reach;
  // Makes the missing directory name in parent (whose relative name ends
  // where name begins); relativeName is the new directory's. False when it
  // cannot.
  using Maker = std::function<bool(const QORDirHandle& parent, std::u16string_view name,
                                   std::u16string_view relativeName)>;

  // root may be null (a root that could not be opened): nothing is reached then.
  explicit QORDirectoryChain(Handle root);

  // The directory directory (a relative name; empty for the root itself):
  // Opened with its handle in *handle; Missing when a directory on the way is
  // not there; Blocked when something else stands on the way (a link, a
  // file) or cannot be opened.
  Reach Find(std::u16string_view directory, Handle* handle);
  // The same, making each directory missing on the way with make first.
  Reach FindMaking(std::u16string_view directory, Handle* handle, const Maker& make);
  const Handle& Root() const { return links_.front().Directory; }

 private:
  struct Link {
    std::size_t Length;  // of its relative name, a prefix of path_
    Handle Directory;
  };

  // Keeps the links that directory lies in; gives the deepest.
  const Link& Keep(std::u16string_view directory);
  Reach Push(Reach reach, std::size_t length, std::unique_ptr<QORDirHandle> opened, Handle* handle);

  std::vector<Link> links_;  // the root first, each one below the one before
  std::u16string path_;      // the relative name of the deepest link
};
