#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "fs/directory_listing.h"
#include "fs/entry_posix.h"
#include "platform/name_conversion.h"
#include "platform/system_error.h"

namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using DirectoryStream = std::unique_ptr<DIR, DirectoryCloser>;

}  // namespace

// The open directory stream and the mask its entries are checked against.
struct QORDirectoryListing::Host {
  DirectoryStream Stream;
  std::string NativeMask;
  bool MatchAll = true;
  bool ReadAccessControl = false;
  std::string NativeDirectory;  // the path of the directory being listed
  std::string EntryPath;        // reused: the path of an entry in it
  dev_t NoLists = 0;            // a device whose file system was found to hold no lists
  bool NoListsKnown = false;

  bool Matches(const char* name) const {
    return MatchAll || (!NativeMask.empty() && fnmatch(NativeMask.c_str(), name, 0) == 0);
  }

  void ReadLists(int fd, const char* name, const struct stat& status, QORAccessControl* lists) {
    lists->Access.clear();
    lists->Inherited.clear();
    if (!ReadAccessControl || !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) ||
        (NoListsKnown && NoLists == status.st_dev)) {
      return;
    }
    EntryPath.assign(NativeDirectory).append("/").append(name);
    if (!QORAccessControlAt(fd, name, EntryPath, S_ISDIR(status.st_mode), lists)) {
      NoLists = status.st_dev;
      NoListsKnown = true;
    }
  }
};

QORDirectoryListing::QORDirectoryListing() : host_(std::make_unique<Host>()) {}

QORDirectoryListing::~QORDirectoryListing() = default;

void QORDirectoryListing::SetMask(std::u16string_view mask) {
  host_->MatchAll = mask == u"*" || mask == u"*.*";
  // A mask that cannot be converted matches nothing.
  if (!host_->MatchAll && !QORNativePath(mask, &host_->NativeMask)) host_->NativeMask.clear();
}

void QORDirectoryListing::SetReadAccessControl(bool read) { host_->ReadAccessControl = read; }

// O_DIRECTORY means that nothing else, a FIFO least of all, is ever opened.
QORDirectoryListing::Opened QORDirectoryListing::Open(std::u16string_view path, bool followLink,
                                                      const QORDirIdentity* expected,
                                                      QORDirIdentity* identity) {
  Close();
  std::string native;
  if (!QORNativePath(path, &native)) return Opened::Failed;  // too long for any call
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  const int fd = open(native.c_str(), flags);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Opened::Missing;
    // O_NOFOLLOW's ELOOP: a link took the directory's place.
    if (errno == ELOOP && !followLink) QORSetLastErrorCode(kQORErrorIsLink);
    return Opened::Failed;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return Opened::Failed;
  }
  if (expected != nullptr &&
      (status.st_dev != expected->Device || status.st_ino != expected->Inode)) {
    close(fd);
    QORSetLastErrorCode(kQORErrorChanged);
    return Opened::Failed;
  }
  host_->Stream.reset(fdopendir(fd));
  if (!host_->Stream) {
    const int error = errno;
    close(fd);
    errno = error;
    return Opened::Failed;
  }
  host_->NativeDirectory = std::move(native);
  *identity = {status.st_dev, status.st_ino};
  return Opened::Yes;
}

bool QORDirectoryListing::IsOpen() const { return host_->Stream != nullptr; }

void QORDirectoryListing::Close() { host_->Stream.reset(); }

bool QORDirectoryListing::Next(std::u16string* name, QORFindData* data, QORDirIdentity* identity,
                               bool* failed) {
  const int fd = dirfd(host_->Stream.get());
  // The reason of a failure stays the last error until the caller records it.
  int failure = 0;
  const auto tellFailure = [&failure] {
    if (failure != 0) errno = failure;
  };
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(host_->Stream.get());
    if (entry == nullptr) {
      if (errno != 0) {
        *failed = true;
        failure = errno;
      }
      tellFailure();
      return false;
    }
    const char* entryName = entry->d_name;
    if (!host_->Matches(entryName)) continue;
    struct stat status {};
    if (fstatat(fd, entryName, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {  // ENOENT: gone since it was read
        *failed = true;
        failure = errno;
      }
      continue;
    }
    QORFromNativeName(entryName, name);
    data->Attributes = QORAttributesFromStatus(status, entryName);
    data->LastWriteTime = QORLastWriteTime(status);
    // Directories have no size of their own, as the platform's find functions report.
    data->Size = S_ISDIR(status.st_mode) ? 0 : static_cast<std::uint64_t>(status.st_size);
    data->Mode = status.st_mode & 07777;
    data->Owner = status.st_uid;
    data->Group = status.st_gid;
    data->Device = status.st_dev;
    data->Inode = status.st_ino;
    data->LinkCount = static_cast<std::uint32_t>(status.st_nlink);
    host_->ReadLists(fd, entryName, status, &data->Lists);
    *identity = {status.st_dev, status.st_ino};
    tellFailure();
    return true;
  }
}
