/*
 * Checks volume roots, drive types and file system names. On Windows the checks run against this
 * machine's drives. Elsewhere the mountinfo parser, the holding-mount search and the
 * classification are checked on fixed tables, and then the whole lookup runs on mounts this
 * machine has. Paths that do not resolve, or that hold a NUL, give an empty root, QORDriveUnknown
 * and an empty name.
 */
#include "platform/volume.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/mount_table_posix.h"
#include "platform/name_conversion.h"
#endif

namespace {

#ifdef _WIN32
TEST(Volume, DrivesOfThisMachine) {
  const std::u16string temp = std::filesystem::temp_directory_path().u16string();
  const std::u16string root = QORVolumeRoot(temp);
  // A drive root is a letter, a colon and a backslash.
  ASSERT_EQ(root.size(), 3u);  // C:\ .
  EXPECT_EQ(root.substr(1), u":\\");
  EXPECT_EQ(temp.substr(0, 1), root.substr(0, 1));
  // A root must map to itself, so callers can pass it back in.
  EXPECT_EQ(QORVolumeRoot(root), root);
  EXPECT_EQ(QORVolumeRoot(temp + u"\\..\\.."), root);
  // The temporary folder is assumed to lie on a fixed disk.
  EXPECT_EQ(QORGetDriveType(root), QORDriveFixed);
  EXPECT_FALSE(QORVolumeFileSystemName(root).empty());
}

TEST(Volume, UnknownPathsHaveNoRoot) {
  // Building the string with six units keeps the NUL inside the second path.
  for (const std::u16string& path : {std::u16string(u""), std::u16string(u"C:\\x\0y", 6)}) {
    EXPECT_EQ(QORVolumeRoot(path), u"");
    EXPECT_EQ(QORGetDriveType(path), QORDriveUnknown);
    EXPECT_EQ(QORVolumeFileSystemName(path), u"");
  }
}
#else

std::u16string Wide(const std::string& native) { return QORFromNativeName(native); }

TEST(MountTable, ParsesMountInfoLines) {
  struct Row {
    const char* Line;
    bool Valid;
    const char* MountPoint;
    const char* FileSystem;
    const char* Source;
    unsigned Major, Minor;
  };
  // Lines follow /proc/self/mountinfo: ids, major:minor, root, mount point, options, optional
  // fields, "-", file system, source and super options. Octal escapes in the mount point are
  // undone, so \040 becomes a space and \134 a backslash. A line without a source is still valid.
  const Row table[] = {
      {"27 1 254:0 / / rw,relatime - ext4 /dev/vda rw", true, "/", "ext4", "/dev/vda", 254, 0},
      {"36 35 98:0 /mnt1 /mnt/a rw,noatime master:1 shared:7 - ext3 /dev/root rw", true, "/mnt/a",
       "ext3", "/dev/root", 98, 0},
      {"40 27 0:45 / /media/My\\040Disk\\134x rw - vfat /dev/sdb1 rw", true, "/media/My Disk\\x",
       "vfat", "/dev/sdb1", 0, 45},
      {"41 27 0:46 / /net rw - fuse.sshfs user@host:/srv rw", true, "/net", "fuse.sshfs",
       "user@host:/srv", 0, 46},
      {"42 27 0:47 / /x rw - tmpfs", true, "/x", "tmpfs", "", 0, 47},
      {"43 27 0:48 / /y rw shared:1", false, "", "", "", 0, 0},  // no separator
      {"44 27 bad / /z rw - ext4 /dev/sda rw", false, "", "", "", 0, 0},
      {"", false, "", "", "", 0, 0},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.Line);
    QORMount mount;
    ASSERT_EQ(QORParseMountInfoLine(row.Line, &mount), row.Valid);
    if (!row.Valid) continue;
    EXPECT_EQ(mount.MountPoint, row.MountPoint);
    EXPECT_EQ(mount.FileSystem, row.FileSystem);
    EXPECT_EQ(mount.Source, row.Source);
    EXPECT_EQ(mount.Major, row.Major);
    EXPECT_EQ(mount.Minor, row.Minor);
  }
}

TEST(MountTable, FindsTheMountThatHoldsAPath) {
  // Two mounts share /data/b, and /data/hidden lies under /data.
  const std::vector<QORMount> mounts = {
      {"/", "ext4", "/dev/vda", 254, 0},           {"/data", "xfs", "/dev/sdb", 8, 16},
      {"/data/b", "tmpfs", "tmpfs", 0, 30},        {"/data/b", "nfs", "srv:/b", 0, 31},
      {"/data/hidden", "ext4", "/dev/sdc", 8, 32},
  };
  struct Row {
    const char* Path;
    unsigned Major, Minor;
    const char* Expected;
  };
  // Paths match by whole components, and the device numbers choose among ancestor mounts: with
  // 8:16 "/data/hidden/x" is on /data, and with 8:32 it is on /data/hidden.
  const Row table[] = {
      {"/etc/passwd", 254, 0, "ext4"},
      {"/data", 8, 16, "xfs"},
      {"/data/bc/file", 8, 16, "xfs"},  // "/data/b" is no ancestor of "/data/bc"
      {"/data/b/file", 0, 31, "nfs"},   // the later mount on one point is on top
      {"/data/b", 0, 31, "nfs"},
      {"/data/hidden/x", 8, 16, "xfs"},  // a mount hidden under a later one is passed over
      {"/data/hidden/x", 8, 32, "ext4"},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.Path);
    const QORMount* mount = QORFindMount(mounts, row.Path, row.Major, row.Minor);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(mount->FileSystem, row.Expected);
  }
  // A relative path lies on no mount.
  EXPECT_EQ(QORFindMount(mounts, "relative", 254, 0), nullptr);
}

TEST(MountTable, ClassifiesFileSystemsAsDrives) {
  struct Row {
    QORMount Mount;
    QORDriveType Expected;
  };
  // FUSE sources of the host:path form count as remote, while fuse.ntfs-3g on a /dev device, exfat
  // and proc count as fixed.
  const Row table[] = {
      {{"/n", "nfs4", "server:/export", 0, 50}, QORDriveRemote},
      {{"/n", "cifs", "//server/share", 0, 51}, QORDriveRemote},
      {{"/n", "9p", "drvfs", 0, 52}, QORDriveRemote},
      {{"/n", "fuse.sshfs", "me@host:", 0, 53}, QORDriveRemote},
      {{"/n", "fuse.somefs", "host:/path", 0, 54}, QORDriveRemote},
      {{"/n", "fuse.ntfs-3g", "/dev/sdz1", 0, 55}, QORDriveFixed},
      {{"/c", "iso9660", "/dev/sr0", 0, 56}, QORDriveCdRom},
      {{"/c", "udf", "/dev/sr0", 0, 57}, QORDriveCdRom},
      {{"/r", "tmpfs", "tmpfs", 0, 58}, QORDriveRamDisk},
      {{"/r", "ramfs", "ramfs", 0, 59}, QORDriveRamDisk},
      {{"/f", "exfat", "/dev/nothing", 0, 60}, QORDriveFixed},
      {{"/p", "proc", "proc", 0, 61}, QORDriveFixed},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.Mount.FileSystem);
    EXPECT_EQ(QORClassifyMount(row.Mount), row.Expected);
  }
}

TEST(Volume, RootOfThisMachine) {
  EXPECT_EQ(QORVolumeRoot(u"/"), u"/");
  EXPECT_EQ(QORVolumeRoot(u"/."), u"/");
  EXPECT_FALSE(QORVolumeFileSystemName(u"/").empty());
  // "/" lies on a local disk in every build and test environment.
  const QORDriveType type = QORGetDriveType(u"/");
  EXPECT_TRUE(type == QORDriveFixed || type == QORDriveRemovable) << type;

  // The temporary folder may lie behind a link, so its canonical path must start with the root;
  // rfind at 0 tests for a prefix.
  const std::string temp = std::filesystem::temp_directory_path();
  const std::u16string root = QORVolumeRoot(Wide(temp));
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root.back(), u'/');
  const std::string canonical = std::filesystem::canonical(temp).string() + "/";
  EXPECT_EQ(canonical.rfind(QORToNativeName(root), 0), 0u) << canonical;
  EXPECT_EQ(QORVolumeRoot(root), root);
}

TEST(Volume, KindsOfMountsPresentHere) {
  // /proc/self is a link, so the path resolves to this process's entry, which is still on the proc
  // mount.
  EXPECT_EQ(QORVolumeRoot(u"/proc/self/fd"), u"/proc/");
  EXPECT_EQ(QORVolumeFileSystemName(u"/proc/"), u"proc");
  EXPECT_EQ(QORGetDriveType(u"/proc/"), QORDriveFixed);
  struct stat status {};
  // Runs only where /dev/shm exists and is tmpfs.
  if (stat("/dev/shm", &status) == 0 && QORVolumeFileSystemName(u"/dev/shm") == u"tmpfs") {
    EXPECT_EQ(QORVolumeRoot(u"/dev/shm/"), u"/dev/shm/");
    EXPECT_EQ(QORGetDriveType(u"/dev/shm/"), QORDriveRamDisk);
    // Through a link, the volume is the target's.
    const std::string link =
        std::filesystem::temp_directory_path() / ("qor-volume-link-" + std::to_string(getpid()));
    ASSERT_EQ(symlink("/dev/shm", link.c_str()), 0);
    EXPECT_EQ(QORVolumeRoot(Wide(link)), u"/dev/shm/");
    unlink(link.c_str());
  }
}

TEST(Volume, UnknownPathsHaveNoRoot) {
  for (const std::u16string& path :
       {std::u16string(u""), std::u16string(u"/no/such/qor/path"), std::u16string(u"/tmp\0x", 6)}) {
    EXPECT_EQ(QORVolumeRoot(path), u"");
    EXPECT_EQ(QORGetDriveType(path), QORDriveUnknown);
    EXPECT_EQ(QORVolumeFileSystemName(path), u"");
  }
}

#endif

TEST(Volume, FatFileSystemNames) {
  // FAT behind FUSE (fusefat) too; exFAT behind FUSE is "fuseblk", as NTFS is.
  for (const char16_t* name :
       {u"vfat", u"msdos", u"fat", u"FAT32", u"FAT", u"Fat16", u"fuse.fusefat"}) {
    EXPECT_TRUE(QORIsFatFileSystem(name)) << std::string(name, name + 5);
  }
  for (const char16_t* name :
       {u"exfat", u"exFAT", u"ext4", u"NTFS", u"", u"fuse.vfat", u"fuseblk", u"va"}) {
    EXPECT_FALSE(QORIsFatFileSystem(name));
  }
}

}  // namespace
