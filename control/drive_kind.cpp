/*
 * Finds the kind of drive a directory lies on, setting fixed FAT drives apart, and derives the DOS
 * time rule from the two kinds.
 */
#include "control/drive_kind.h"

#include "fs/dir_relation.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "platform/volume.h"

std::u16string QORDriveRoot(std::u16string_view path) {
  return QORVolumeRoot(QORAddBackslash(path));
}

std::int32_t QORDriveKind(std::u16string_view path) {
  if (path.empty() || !QORIsAbsolutePath(path) || !QORDirExists(path)) return QORDriveUnknown;
  const std::u16string root = QORDriveRoot(path);
  std::int32_t kind = QORGetDriveType(root);
  if (kind == QORDriveFixed && QORIsFatFileSystem(QORVolumeFileSystemName(root))) {
    kind = kQORDriveKindFat;
  }
  return kind;
}

std::optional<bool> QORDosTimeForDriveKinds(std::int32_t master, std::int32_t mirror) {
  if (master == QORDriveUnknown || mirror == QORDriveUnknown) return std::nullopt;
  // The DOS rule is off only for two fixed non-FAT drives; a fixed drive with a FAT one gives
  // true.
  return !(master == QORDriveFixed && mirror == QORDriveFixed);
}
