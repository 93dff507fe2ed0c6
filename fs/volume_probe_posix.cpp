#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "fs/entry_posix.h"
#include "fs/file_access.h"
#include "fs/path.h"
#include "fs/temp_name.h"
#include "fs/volume_probe.h"
#include "platform/name_conversion.h"
#include "platform/volume.h"

namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;

// An odd second with every digit of its nanoseconds set: what a file system
// keeps of it shows its step.
constexpr struct timespec kProbeTime = {1'000'000'001, 123'456'789};

std::uint64_t ResolutionOf(const struct timespec& kept) {
  if (kept.tv_nsec == 0) return kept.tv_sec % 2 == 1 ? kTicksPerSecond : kQORFatTimeResolution;
  std::uint64_t step = 1;  // in nanoseconds
  for (long n = kept.tv_nsec; n % 10 == 0; n /= 10) step *= 10;
  return step <= 100 ? 1 : step / 100;
}

// What a directory on a file system that cannot be tried is taken to keep.
QORVolumeTraits TraitsByName(std::u16string_view directory) {
  QORVolumeTraits traits;
  if (QORIsFatFileSystem(QORVolumeFileSystemName(QORVolumeRoot(directory)))) {
    traits = {kQORFatTimeResolution, false, false, false, false, true};
  }
  return traits;
}

std::string UpperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class Probe {
 public:
  Probe(int directory, std::string name) : directory_(directory), name_(std::move(name)) {}
  ~Probe() {
    if (fd_ >= 0) close(fd_);
    if (made_) unlinkat(directory_, name_.c_str(), 0);
  }

  bool Make() {
    fd_ = openat(directory_, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 0600);
    made_ = fd_ >= 0;
    return made_;
  }

  void Learn(QORVolumeTraits* traits) const {
    const struct timespec times[2] = {kProbeTime, kProbeTime};
    struct stat status {};
    if (futimens(fd_, times) == 0 && fstat(fd_, &status) == 0) {
      traits->TimeResolution = ResolutionOf(status.st_mtim);
    }
    // Some file systems accept new bits and keep their own.
    traits->HoldsPermissions =
        fchmod(fd_, 0640) == 0 && fstat(fd_, &status) == 0 && (status.st_mode & 07777) == 0640;
    traits->HoldsOwners = !QORMayGiveAway() || (fchown(fd_, 65534, 65534) == 0 &&
                                                fstat(fd_, &status) == 0 && status.st_uid == 65534);
    traits->HoldsLists = flistxattr(fd_, nullptr, 0) >= 0;
    // The same name in other case finds the probe where case is not told
    // apart (a fresh random name has no twin of its own; FUSE may number the
    // two lookups as two files).
    struct stat twin {};
    traits->CaseSensitive =
        fstatat(directory_, UpperAscii(name_).c_str(), &twin, AT_SYMLINK_NOFOLLOW) != 0;
  }

  // Renames the probe (it keeps the new name) and tells whether its time
  // survived; true when it cannot tell.
  bool RenameKeepsTime(std::string newName) {
    struct stat before {};
    struct stat after {};
    if (fstat(fd_, &before) != 0 ||
        renameat(directory_, name_.c_str(), directory_, newName.c_str()) != 0) {
      return true;
    }
    name_ = std::move(newName);
    return fstatat(directory_, name_.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0 ||
           (after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
            after.st_mtim.tv_nsec == before.st_mtim.tv_nsec);
  }

 private:
  int directory_;
  std::string name_;
  int fd_ = -1;
  bool made_ = false;
};

}  // namespace

bool QORProbeVolume(std::u16string_view directory, QORVolumeTraits* traits) {
  std::u16string path = QORDelBackslash(directory);
  std::string native;
  int fd = -1;
  // A directory not made yet will lie on the file system of its nearest parent.
  for (;;) {
    if (!QORNativePath(path.empty() ? u"/" : path, &native)) break;
    fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT || path.empty()) break;
    path = QORDelBackslash(QORExtractPath(path));
  }
  *traits = TraitsByName(path.empty() ? u"/" : std::u16string_view(path));
  if (fd < 0) return false;
  struct stat before {};
  const bool timesKnown = fstat(fd, &before) == 0;
  bool probed = false;
  {
    Probe probe(fd, QORToNativeName(QORTemporaryName()));
    if (probe.Make()) {
      *traits = QORVolumeTraits{};
      probe.Learn(traits);
      traits->RenameKeepsTime = probe.RenameKeepsTime(QORToNativeName(QORTemporaryName()));
      probed = true;
    }
  }
  // The probe came and went: the directory's time says what it did before.
  // Not on FAT, whose FUSE driver (fusefat) ends when a directory's time is set.
  if (probed && timesKnown && traits->TimeResolution < kQORFatTimeResolution) {
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    futimens(fd, times);
  }
  close(fd);
  return probed;
}
