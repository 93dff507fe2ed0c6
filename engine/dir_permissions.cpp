/*
 * Records mirror directories whose permission bits are to be set when the pass ends, and sets
 * them. OpenUp and SetAtEnd each note a directory's relative name, device, inode and the bits it
 * is to end with; SetFinalBits, which the destructor also runs, sets them deepest first and
 * empties the list.
 */
#include "engine/dir_permissions.h"

#include <algorithm>

#include "engine/directory_chain.h"
#include "fs/file_access.h"

bool QORDirPermissions::OpenUp(const QORDirHandle& directory, std::u16string_view relativeName,
                               std::optional<std::uint32_t> finalBits) {
  // 0300 is the owner's write bit (0200) plus search bit (0100); only a directory lacking one of
  // them is changed.
  constexpr std::uint32_t kWriteAndSearch = 0300;
  QORFileStatus status;
  if (!directory.Status(&status) || (status.Permissions & kWriteAndSearch) == kWriteAndSearch) {
    return false;  // its bits are not what refuses the change
  }
  if (!directory.SetPermissions(status.Permissions | kQOROwnerAll)) return false;
  // Device and inode are read before the change so that SetFinalBits can tell whether the name
  // still leads to this directory; without finalBits the directory gets back the bits read here.
  pending_.push_back({std::u16string(relativeName), status.Device, status.Inode,
                      finalBits.value_or(status.Permissions)});
  return true;
}

void QORDirPermissions::SetAtEnd(const QORDirHandle& directory, std::u16string_view relativeName,
                                 std::uint32_t bits) {
  QORFileStatus status;
  if (!directory.Status(&status)) return;
  pending_.push_back({std::u16string(relativeName), status.Device, status.Inode, bits});
}

void QORDirPermissions::SetFinalBits() {
  // A directory's relative name is longer than every one of its parents.
  std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
    return a.RelativeName.size() > b.RelativeName.size();
  });
  QORDirectoryChain chain(root_);
  for (const Pending& directory : pending_) {
    QORDirectoryChain::Handle handle;
    QORFileStatus status;
    if (chain.Find(directory.RelativeName, &handle) == QORDirectoryChain::Reach::Opened &&
        handle->Status(&status) && status.Device == directory.Device &&
        status.Inode == directory.Inode &&
        (status.Permissions | (status.SpecialBits & kQORSetIdBits)) != directory.Bits) {
      QORFileSetPermissionsWithSetId(handle->Entry(), directory.Bits);  // set-id bits kept
    }
  }
  // Emptied so that the destructor's call after an explicit one finds nothing left to set.
  pending_.clear();
}
