/*
 * Reads /proc/self/mountinfo into QORMount records, finds the mount that holds a path, and
 * classifies a mount as a drive type. QORReadMountTable parses each line with
 * QORParseMountInfoLine, which splits space-separated fields with NextField and unescapes octal
 * escapes; malformed lines are skipped. QORFindMount ranks the matching mount points, and
 * QORClassifyMount checks the file system name before sysfs's removable flag.
 */
#include "platform/mount_table_posix.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <tuple>

namespace {

// Splits off the next space-separated field of line; empty at the end.
std::string_view NextField(std::string_view* line) {
  const std::size_t begin = line->find_first_not_of(' ');
  if (begin == std::string_view::npos) {
    *line = {};
    return {};
  }
  line->remove_prefix(begin);
  // find returns npos for the last field, and min turns that into the field's end. Example: "  a
  // b" yields "a" and leaves " b".
  const std::size_t end = std::min(line->find(' '), line->size());
  const std::string_view field = line->substr(0, end);
  line->remove_prefix(end);
  return field;
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The kernel writes space, tab, newline and backslash in paths as \ooo.
std::string Unescape(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Only a backslash followed by three octal digits is decoded; any other backslash is copied as
    // it stands.
    if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) &&
        IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
      // Example: "\040" gives 0*64 + 4*8 + 0 = 32, a space.
      text.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                       (field[i + 3] - '0')));
      i += 3;
    } else {
      text.push_back(field[i]);
    }
  }
  return text;
}

bool ParseDevice(std::string_view field, unsigned* major, unsigned* minor) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return false;
  const char* end = field.data() + colon;
  // Each number must reach the colon or the field's end exactly, so "8x:1" or "8:1x" fails.
  if (std::from_chars(field.data(), end, *major).ptr != end) return false;
  const char* minorEnd = field.data() + field.size();
  return std::from_chars(end + 1, minorEnd, *minor).ptr == minorEnd;
}

// True when mountPoint is realPath or one of its ancestors.
bool Holds(std::string_view mountPoint, std::string_view realPath) {
  // The root mount holds every absolute path.
  if (mountPoint == "/") return !realPath.empty() && realPath.front() == '/';
  if (!realPath.starts_with(mountPoint)) return false;
  // Example: "/mnt" holds "/mnt" and "/mnt/a", but not "/mntx".
  return realPath.size() == mountPoint.size() || realPath[mountPoint.size()] == '/';
}

bool OneOf(std::string_view text, std::initializer_list<std::string_view> choices) {
  return std::find(choices.begin(), choices.end(), text) != choices.end();
}

bool IsNetworkMount(const QORMount& mount) {
  if (OneOf(mount.FileSystem, {"nfs",
                               "nfs4",
                               "cifs",
                               "smb3",
                               "smbfs",
                               "ncpfs",
                               "9p",
                               "afs",
                               "coda",
                               "ceph",
                               "glusterfs",
                               "lustre",
                               "davfs",
                               "fuse.sshfs",
                               "fuse.rclone",
                               "fuse.s3fs",
                               "fuse.davfs2",
                               "fuse.glusterfs",
                               "fuse.gvfsd-fuse",
                               "fuse.curlftpfs"})) {
    return true;
  }
  // Other FUSE file systems count as remote when their source names a host:
  // "host:/path", "user@host:path" or "//host/share".
  if (mount.FileSystem != "fuse" && !mount.FileSystem.starts_with("fuse.")) return false;
  const std::string_view source = mount.Source;
  const std::size_t colon = source.find(':');
  // Example: "user@host:dir" has a colon past its start and counts as remote, while "/dev/fuse"
  // starts with '/' and does not.
  return source.starts_with("//") ||
         (colon != std::string_view::npos && colon > 0 && source.front() != '/');
}

bool ReadsOne(const std::string& file) {
  std::ifstream stream(file);
  char flag = '0';
  // A missing or empty file fails the get, which counts as not removable.
  return stream.get(flag) && flag == '1';
}

// The kernel marks removable media on the disk; a partition asks its disk.
bool IsRemovableDevice(const QORMount& mount) {
  if (mount.Major == 0) return false;  // no block device behind it
  // Example: Major 8, Minor 1 gives "/sys/dev/block/8:1".
  const std::string device =
      "/sys/dev/block/" + std::to_string(mount.Major) + ":" + std::to_string(mount.Minor);
  return ReadsOne(device + "/removable") || ReadsOne(device + "/../removable");
}

}  // namespace

bool QORParseMountInfoLine(std::string_view line, QORMount* mount) {
  // id parent major:minor root mount-point options [optional...] - type source super-options
  NextField(&line);
  NextField(&line);
  const std::string_view device = NextField(&line);
  NextField(&line);
  const std::string_view mountPoint = NextField(&line);
  // Major and Minor are written here even if a later check fails the line.
  if (mountPoint.empty() || !ParseDevice(device, &mount->Major, &mount->Minor)) return false;
  // Skips the optional fields. Reaching the end of the line before "-" marks the line as
  // malformed.
  for (std::string_view field = NextField(&line); field != "-"; field = NextField(&line)) {
    if (field.empty()) return false;
  }
  const std::string_view fileSystem = NextField(&line);
  if (fileSystem.empty()) return false;
  mount->MountPoint = Unescape(mountPoint);
  mount->FileSystem = Unescape(fileSystem);
  // Source is empty when the line ends after the type.
  mount->Source = Unescape(NextField(&line));
  return true;
}

std::vector<QORMount> QORReadMountTable() {
  std::vector<QORMount> mounts;
  std::ifstream file("/proc/self/mountinfo");
  std::string line;
  // One record is reused for every line; push_back stores a copy of it, so a failed line never
  // enters the table.
  QORMount mount;
  while (std::getline(file, line)) {
    if (QORParseMountInfoLine(line, &mount)) mounts.push_back(mount);
  }
  return mounts;
}

const QORMount* QORFindMount(const std::vector<QORMount>& mounts, std::string_view realPath,
                             unsigned major, unsigned minor) {
  const QORMount* best = nullptr;
  std::tuple<bool, std::size_t> bestRank{};
  for (const QORMount& mount : mounts) {
    if (!Holds(mount.MountPoint, realPath)) continue;
    // Tuples compare the device match first, then length. Example: for "/home/x" on device 8:2,
    // "/home" (8:2) ranks (true,5) and beats "/" (8:1) at (false,1).
    const std::tuple<bool, std::size_t> rank{mount.Major == major && mount.Minor == minor,
                                             mount.MountPoint.size()};
    // ">=": of two mounts on one point the later one is on top.
    if (best == nullptr || rank >= bestRank) {
      // Points into mounts, so it is valid only while that vector is unchanged.
      best = &mount;
      bestRank = rank;
    }
  }
  return best;
}

QORDriveType QORClassifyMount(const QORMount& mount) {
  // Checks run in this order and the first match wins, so a network file system is remote before
  // any other test applies.
  if (IsNetworkMount(mount)) return QORDriveRemote;
  if (OneOf(mount.FileSystem, {"iso9660", "udf"})) return QORDriveCdRom;
  if (OneOf(mount.FileSystem, {"tmpfs", "ramfs"})) return QORDriveRamDisk;
  if (IsRemovableDevice(mount)) return QORDriveRemovable;
  return QORDriveFixed;
}
