// The host's table of mounted file systems (/proc/self/mountinfo).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/volume.h"

struct QORMount {
  std::string MountPoint;  // absolute, without a trailing separator except for "/"
  std::string FileSystem;  // "ext4", "fuse.sshfs", ...
  std::string Source;      // "/dev/sda1", "server:/export", ...
  unsigned Major = 0;
  unsigned Minor = 0;
};

// One line of mountinfo; false when the line is malformed.
bool QORParseMountInfoLine(std::string_view line, QORMount* mount);
// Every mount of this process's view, in the kernel's order; empty when unreadable.
std::vector<QORMount> QORReadMountTable();
// The mount that holds realPath (an absolute path without links): the longest
// mount point that is a prefix of it, preferring mounts of the device that
// holds it, so a mount hidden by a later mount over its parent is passed over.
// Null when none matches.
const QORMount* QORFindMount(const std::vector<QORMount>& mounts, std::string_view realPath,
                             unsigned major, unsigned minor);

// Drive type of the file system on a mount: network file systems are remote,
// optical ones CD-ROMs, memory-backed ones RAM disks, and a block device the
// kernel marks removable (itself or its disk) is removable; the rest is fixed.
QORDriveType QORClassifyMount(const QORMount& mount);
