// Drives and volumes: the root of a path and the kind of drive it lies on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The platform's drive types.
enum QORDriveType : std::int32_t {
  QORDriveUnknown = 0,
  QORDriveNoRootDir = 1,
  QORDriveRemovable = 2,
  QORDriveFixed = 3,
  QORDriveRemote = 4,
  QORDriveCdRom = 5,
  QORDriveRamDisk = 6,
};

// The mount point of the file system that holds path, ending in a separator;
// empty when the path cannot be resolved.
std::u16string QORVolumeRoot(std::u16string_view path);
// Drive type of a root as given by QORVolumeRoot.
QORDriveType QORGetDriveType(std::u16string_view root);
// File system name of the volume at root ("ext4", "vfat", ...); empty on failure.
std::u16string QORVolumeFileSystemName(std::u16string_view root);
// True for file systems that keep FAT's even-second, local-time stamps (vfat,
// msdos, and FAT behind FUSE: fuse.fusefat).
bool QORIsFatFileSystem(std::u16string_view fileSystemName);
