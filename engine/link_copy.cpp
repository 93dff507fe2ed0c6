#include "engine/link_copy.h"

#include <string>

#include "fs/file_access.h"
#include "fs/temp_name.h"
#include "platform/system_error.h"

bool QORPlaceLink(const QORDirHandle& directory, std::u16string_view target,
                  std::u16string_view name) {
  QORFileStatus existing;
  if (!directory.EntryStatus(name, &existing)) return directory.CreateLink(target, name);
  if (existing.Kind != QORFileKind::Link) {
    QORRefuseKind(existing.Kind, QORFileKind::Link);
    return false;
  }
  const std::u16string temporary = QORTemporaryName();
  if (!directory.CreateLink(target, temporary)) return false;
  // The rename replaces whatever took the link's place meanwhile, but a
  // directory, which it never replaces.
  if (directory.Rename(temporary, name)) return true;
  const int error = QORLastErrorCode();  // the rename's reason is the one told
  directory.RemoveFile(temporary);
  QORSetLastErrorCode(error);
  return false;
}
