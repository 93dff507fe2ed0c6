#include "engine/dir_permissions.h"

#include <algorithm>

#include "fs/dir_handle.h"
#include "fs/file_access.h"

bool QORDirPermissions::OpenUp(std::u16string_view path, std::optional<std::uint32_t> finalBits) {
  constexpr std::uint32_t kWriteAndSearch = 0300;
  QORFileStatus status;
  if (!QORPathStatus(path, /*followLinks=*/false, &status) ||
      status.Kind != QORFileKind::Directory ||
      (status.Permissions & kWriteAndSearch) == kWriteAndSearch) {
    return false;  // not a directory, or its bits are not what refuses the change
  }
  if (!QORSetPermissions(path, status.Permissions | kQOROwnerAll)) return false;
  SetAtEnd(path, finalBits.value_or(status.Permissions));
  return true;
}

void QORDirPermissions::SetAtEnd(std::u16string_view path, std::uint32_t bits) {
  pending_.push_back({std::u16string(path), bits});
}

void QORDirPermissions::SetFinalBits() {
  // A directory's path is longer than every path of its parents.
  std::stable_sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
    return a.Path.size() > b.Path.size();
  });
  for (const Pending& directory : pending_) {
    QORFileStatus status;
    QORDirHandle handle;
    if (QORPathStatus(directory.Path, /*followLinks=*/false, &status) &&
        status.Kind == QORFileKind::Directory &&
        (status.Permissions | (status.SpecialBits & kQORSetIdBits)) != directory.Bits &&
        handle.Open(directory.Path)) {
      QORFileSetPermissionsWithSetId(handle.Entry(), directory.Bits);  // set-id bits kept
    }
  }
  pending_.clear();
}
