/*
 * Answers volume queries by resolving the path with realpath, taking its device numbers from stat,
 * and picking the holding mount from a mount table read fresh on every call. All three public
 * functions share that lookup and give an empty or unknown result when any step fails.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>
#include <string>

#include "platform/mount_table_posix.h"
#include "platform/name_conversion.h"
#include "platform/volume.h"

namespace {

struct FreeDeleter {
  void operator()(char* text) const { free(text); }
};

// The mount holding path, with path resolved (links, "..", relative parts);
// false when the path cannot be resolved.
bool FindHoldingMount(std::u16string_view path, QORMount* mount) {
  const std::string native = QORToNativeName(path);
  // An embedded NUL would cut the C string short and name another file.
  if (native.empty() || native.find('\0') != std::string::npos) return false;
  // realpath with a null buffer returns malloc'ed memory, which FreeDeleter frees.
  const std::unique_ptr<char, FreeDeleter> resolved(realpath(native.c_str(), nullptr));
  if (!resolved) return false;
  struct stat status {};
  if (stat(resolved.get(), &status) != 0) return false;
  const std::vector<QORMount> mounts = QORReadMountTable();
  const QORMount* found =
      QORFindMount(mounts, resolved.get(), major(status.st_dev), minor(status.st_dev));
  if (found == nullptr) return false;
  *mount = *found;
  return true;
}

}  // namespace

std::u16string QORVolumeRoot(std::u16string_view path) {
  QORMount mount;
  if (!FindHoldingMount(path, &mount)) return {};
  if (!mount.MountPoint.ends_with('/')) mount.MountPoint.push_back('/');
  return QORFromNativeName(mount.MountPoint);
}

QORDriveType QORGetDriveType(std::u16string_view root) {
  QORMount mount;
  if (!FindHoldingMount(root, &mount)) return QORDriveUnknown;
  return QORClassifyMount(mount);
}

std::u16string QORVolumeFileSystemName(std::u16string_view root) {
  QORMount mount;
  if (!FindHoldingMount(root, &mount)) return {};
  return QORFromNativeName(mount.FileSystem);
}
