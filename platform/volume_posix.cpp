#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <fstream>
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
  if (native.empty() || native.find('\0') != std::string::npos) return false;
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

bool OneOf(std::string_view text, std::initializer_list<std::string_view> choices) {
  return std::find(choices.begin(), choices.end(), text) != choices.end();
}

bool IsNetworkMount(const QORMount& mount) {
  if (OneOf(mount.FileSystem, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p", "afs",
                               "coda", "ceph", "glusterfs", "lustre", "davfs", "fuse.sshfs",
                               "fuse.rclone", "fuse.s3fs", "fuse.davfs2", "fuse.glusterfs",
                               "fuse.gvfsd-fuse", "fuse.curlftpfs"})) {
    return true;
  }
  // Other FUSE file systems count as remote when their source names a host:
  // "host:/path", "user@host:path" or "//host/share".
  if (mount.FileSystem != "fuse" && !mount.FileSystem.starts_with("fuse.")) return false;
  const std::string_view source = mount.Source;
  const std::size_t colon = source.find(':');
  return source.starts_with("//") ||
         (colon != std::string_view::npos && colon > 0 && source.front() != '/');
}

bool ReadsOne(const std::string& file) {
  std::ifstream stream(file);
  char flag = '0';
  return stream.get(flag) && flag == '1';
}

// The kernel marks removable media on the disk; a partition asks its disk.
bool IsRemovableDevice(const QORMount& mount) {
  if (mount.Major == 0) return false;  // no block device behind it
  const std::string device =
      "/sys/dev/block/" + std::to_string(mount.Major) + ":" + std::to_string(mount.Minor);
  return ReadsOne(device + "/removable") || ReadsOne(device + "/../removable");
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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
  if (IsNetworkMount(mount)) return QORDriveRemote;
  if (OneOf(mount.FileSystem, {"iso9660", "udf"})) return QORDriveCdRom;
  if (OneOf(mount.FileSystem, {"tmpfs", "ramfs"})) return QORDriveRamDisk;
  if (IsRemovableDevice(mount)) return QORDriveRemovable;
  return QORDriveFixed;
}

std::u16string QORVolumeFileSystemName(std::u16string_view root) {
  QORMount mount;
  if (!FindHoldingMount(root, &mount)) return {};
  return QORFromNativeName(mount.FileSystem);
}

bool QORIsFatFileSystem(std::u16string_view fileSystemName) {
  std::string name;
  for (const char16_t unit : fileSystemName) {
    if (unit >= 0x80) return false;
    name.push_back(LowerAscii(static_cast<char>(unit)));
  }
  // "fat", "fat16", "fat32" as other hosts name them; exFAT is not FAT here.
  return name == "vfat" || name == "msdos" || name.starts_with("fat");
}
