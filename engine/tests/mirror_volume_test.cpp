// Mirrors onto real exFAT and FAT file systems, mounted from image files
// through FUSE as a user's stick is: their coarse times and their ignoring of
// case are learnt from the mirror itself, so a second run is idle, and two
// master names that differ only in case never overwrite each other there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/tests/master_mirror_test.h"
#include "engine/tests/worker_harness.h"
#include "fs/volume_probe.h"
#include "platform/volume.h"

namespace {

namespace fs = std::filesystem;
using qor_test::LogLines;
using qor_test::Report;

bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// True once a file system is mounted at path (some FUSE drivers mount after
// their command has returned); false after five seconds.
bool MountAppears(const fs::path& path) {
  for (int k = 0; k < 500; ++k) {
    struct stat at {};
    struct stat above {};
    if (stat(path.c_str(), &at) == 0 && stat(path.parent_path().c_str(), &above) == 0 &&
        at.st_dev != above.st_dev) {
      return true;
    }
    usleep(10'000);
  }
  return false;
}

// An image file of a file system, made and mounted through FUSE in a
// temporary directory, unmounted at the end.
class MountedImage {
 public:
  MountedImage(const fs::path& directory, const std::string& kind) : mount_(directory / kind) {
    const fs::path image = directory / (kind + ".img");
    fs::create_directories(mount_);
    if (!Run("truncate -s 64M " + image.string())) return;
    if (kind == "exfat") {
      // exfat-fuse wants a block device: the image behind a loop device.
      if (!Run("mkfs.exfat " + image.string())) return;
      const std::string loop = directory / "loop";
      if (std::system(("losetup -f --show " + image.string() + " > " + loop).c_str()) != 0) return;
      loopDevice_ = qor_test::ReadFile(loop);
      while (!loopDevice_.empty() && loopDevice_.back() == '\n') loopDevice_.pop_back();
      mounted_ = Run("mount.exfat-fuse " + loopDevice_ + " " + mount_.string()) &&
                 MountAppears(mount_);
    } else {
      mounted_ = Run("mkfs.vfat " + image.string()) &&
                 Run("fusefat -o rw+ " + image.string() + " " + mount_.string()) &&
                 MountAppears(mount_);
    }
  }
  ~MountedImage() {
    // A FUSE driver that never mounted is stopped too.
    Run("fusermount -u " + mount_.string() + " || umount " + mount_.string());
    if (!loopDevice_.empty()) Run("losetup -d " + loopDevice_);
  }
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  bool Mounted() const { return mounted_; }
  const fs::path& Path() const { return mount_; }

 private:
  fs::path mount_;
  std::string loopDevice_;
  bool mounted_ = false;
};

std::vector<std::string> WorkLines(const std::vector<Report>& reports) {
  std::vector<std::string> lines;
  for (const std::string& line : LogLines(reports)) {
    if (line != "0|" && !line.starts_with("6|")) lines.push_back(line);
  }
  return lines;
}

class MirrorVolumeTest : public qor_test::MasterMirrorTest,
                         public ::testing::WithParamInterface<const char*> {
 protected:
  qor_test::WorkerHarness worker_;
};

TEST_P(MirrorVolumeTest, ASecondRunIsIdleAndCaseTwinsAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting an image needs root";
  MountedImage image(temp_.Path(), GetParam());
  if (!image.Mounted()) GTEST_SKIP() << GetParam() << " image cannot be mounted here";
  const fs::path mirror = image.Path() / "backup";

  QORVolumeTraits traits;
  ASSERT_TRUE(QORProbeVolume(qor_test::RootOf(image.Path()), &traits));
  EXPECT_FALSE(traits.CaseSensitive);
  EXPECT_GE(traits.TimeResolution, 10'000'000u);
  // FAT behind FUSE counts as FAT where the DOS rule is worked out.
  EXPECT_EQ(QORIsFatFileSystem(QORVolumeFileSystemName(QORVolumeRoot(qor_test::RootOf(image.Path())))),
            std::string(GetParam()) == "fat");

  // Times with odd seconds and nanoseconds, which neither file system keeps.
  for (int k = 0; k < 20; ++k) {
    const fs::path file = master_ / ("dir" + std::to_string(k % 3)) / ("f" + std::to_string(k));
    qor_test::WriteFile(file, std::string(static_cast<std::size_t>(k), 'x'));
    const struct timespec time = {1'600'000'001 + 2 * k, 123'456'789};
    const struct timespec times[2] = {time, time};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
  qor_test::WriteFile(master_ / "Readme", "first");
  qor_test::WriteFile(master_ / "README", "second, which would overwrite the first");
  const std::string twin = "5|Error name differs only in case - " + qor_test::Utf8(qor_test::RootOf(mirror)) + "README";

  const std::vector<std::string> first =
      WorkLines(worker_.Run(JobMirrorFull, Request(CompareSizeTime, mirror)));
  EXPECT_EQ(std::count(first.begin(), first.end(), twin), 1) << testing::PrintToString(first);
  EXPECT_EQ(std::count_if(first.begin(), first.end(),
                          [](const std::string& line) { return line.starts_with("1|File is copied - "); }),
            21);
  EXPECT_EQ(qor_test::ReadFile(mirror / "Readme"), "first");

  EXPECT_EQ(WorkLines(worker_.Run(JobMirrorFull, Request(CompareSizeTime, mirror))),
            std::vector<std::string>{twin});
}

INSTANTIATE_TEST_SUITE_P(Fuse, MirrorVolumeTest, ::testing::Values("exfat", "fat"));

// On an ordinary file system the probe finds exact times and case told
// apart, and leaves neither a file nor a changed time behind.
TEST(VolumeProbe, LeavesNothingBehind) {
  qor_test::TempDir temp;
  const struct timespec old = {1'000'000'000, 5};
  const struct timespec times[2] = {old, old};
  ASSERT_EQ(utimensat(AT_FDCWD, temp.Path().c_str(), times, 0), 0);
  QORVolumeTraits traits;
  traits.CaseSensitive = false;
  ASSERT_TRUE(QORProbeVolume(qor_test::RootOf(temp.Path()), &traits));
  EXPECT_TRUE(traits.CaseSensitive);
  EXPECT_TRUE(traits.HoldsPermissions);
  EXPECT_EQ(traits.TimeResolution, 1u);
  EXPECT_TRUE(fs::is_empty(temp.Path()));
  struct stat status {};
  ASSERT_EQ(stat(temp.Path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, old.tv_sec);
  EXPECT_EQ(status.st_mtim.tv_nsec, old.tv_nsec);
  // A mirror not made yet is probed where it will be made.
  ASSERT_TRUE(QORProbeVolume(qor_test::RootOf(temp.Path() / "not/yet"), &traits));
  EXPECT_TRUE(fs::is_empty(temp.Path()));
}

}  // namespace
