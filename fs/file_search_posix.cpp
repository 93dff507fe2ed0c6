#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "fs/entry_posix.h"
#include "fs/file_search.h"
#include "fs/path.h"
#include "platform/name_conversion.h"

// One directory on the path from the root to a pending directory, the pending
// directory itself first. A directory whose identity is on the chain of the
// directory being listed is that directory or one of its ancestors (a bind
// mount of an ancestor): entering it again would never end.
struct QORDirChain {
  dev_t Device = 0;
  ino_t Inode = 0;
  std::shared_ptr<const QORDirChain> Parent;

  bool Holds(const struct stat& status) const {
    for (const QORDirChain* link = this; link != nullptr; link = link->Parent.get()) {
      if (link->Device == status.st_dev && link->Inode == status.st_ino) return true;
    }
    return false;
  }
};

namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};
using DirectoryStream = std::unique_ptr<DIR, DirectoryCloser>;

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

// The open directory and what its entries are checked against.
struct QORFileSearchW::Listing {
  DirectoryStream Stream;
  std::shared_ptr<const QORDirChain> Chain;  // of the directory being listed
  std::string NativeMask;
  bool MatchAll = true;
  bool FailureRecorded = false;  // the directory being listed is already in Unlistable
  std::string NativeDirectory;   // the path of the directory being listed
  std::string EntryPath;         // reused: the path of an entry in it
  dev_t NoLists = 0;             // a device whose file system was found to hold no lists
  bool NoListsKnown = false;

  void SetMask(std::u16string_view mask) {
    MatchAll = mask == u"*" || mask == u"*.*";
    // A mask that cannot be converted matches nothing.
    if (!MatchAll && !QORNativePath(mask, &NativeMask)) NativeMask.clear();
  }

  bool Matches(const char* name) const {
    return MatchAll || (!NativeMask.empty() && fnmatch(NativeMask.c_str(), name, 0) == 0);
  }

  // Opens a directory for listing; with an expected identity, only when the
  // path still leads to that very directory (it may have been replaced, or a
  // component swapped for a link, since it was found). O_DIRECTORY means that
  // nothing else, a FIFO least of all, is ever opened; only the root is
  // opened through a link.
  bool Open(std::u16string_view path, bool followLink, const QORDirChain* expected, dev_t* device,
            ino_t* inode) {
    Close();
    FailureRecorded = false;
    std::string native;
    if (!QORNativePath(path, &native)) {
      errno = ENAMETOOLONG;
      return false;
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    const int fd = open(native.c_str(), flags);
    if (fd < 0) return false;
    NativeDirectory = std::move(native);
    struct stat status {};
    if (fstat(fd, &status) != 0 || (expected != nullptr && (status.st_dev != expected->Device ||
                                                            status.st_ino != expected->Inode))) {
      close(fd);
      errno = ESTALE;
      return false;
    }
    Stream.reset(fdopendir(fd));
    if (!Stream) {
      close(fd);
      return false;
    }
    *device = status.st_dev;
    *inode = status.st_ino;
    return true;
  }

  void Close() { Stream.reset(); }

  void RecordFailure(QORFileSearchW& search) {
    if (FailureRecorded) return;
    FailureRecorded = true;
    search.Unlistable.push_back(search.SubPath);
    if (search.SubPath.empty()) search.RootUnlistable = true;
  }

  void ReadLists(QORFileSearchW& search, int fd, const char* name, const struct stat& status) {
    QORAccessControl& lists = search.FindData.Lists;
    lists.Access.clear();
    lists.Inherited.clear();
    if (!search.ReadAccessControl || !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) ||
        (NoListsKnown && NoLists == status.st_dev)) {
      return;
    }
    EntryPath.assign(NativeDirectory).append("/").append(name);
    if (!QORAccessControlAt(fd, name, EntryPath, S_ISDIR(status.st_mode), &lists)) {
      NoLists = status.st_dev;
      NoListsKnown = true;
    }
  }

  // Positions search on the next entry of the open directory that passes the
  // mask; false when the directory is exhausted (or fails, which is recorded).
  bool NextEntry(QORFileSearchW& search) {
    const int fd = dirfd(Stream.get());
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(Stream.get());
      if (entry == nullptr) {
        if (errno != 0) RecordFailure(search);
        return false;
      }
      const char* name = entry->d_name;
      if (!Matches(name)) continue;
      struct stat status {};
      if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) RecordFailure(search);  // ENOENT: gone since it was read
        continue;
      }
      QORFromNativeName(name, &search.Name);
      search.FindData.Attributes = QORAttributesFromStatus(status, name);
      search.FindData.LastWriteTime = QORLastWriteTime(status);
      // Directories have no size of their own, as the platform's find functions report.
      search.FindData.Size =
          S_ISDIR(status.st_mode) ? 0 : static_cast<std::uint64_t>(status.st_size);
      search.FindData.Mode = status.st_mode & 07777;
      search.FindData.Owner = status.st_uid;
      search.FindData.Group = status.st_gid;
      search.FindData.Device = status.st_dev;
      search.FindData.Inode = status.st_ino;
      search.FindData.LinkCount = static_cast<std::uint32_t>(status.st_nlink);
      ReadLists(search, fd, name, status);
      // A directory already on the path (a bind mount of an ancestor) is not entered.
      search.EntryQueued = false;
      if (search.Recursive && S_ISDIR(status.st_mode) && !IsDotOrDotDot(name) &&
          !Chain->Holds(status)) {
        auto chain = std::make_shared<QORDirChain>();
        chain->Device = status.st_dev;
        chain->Inode = status.st_ino;
        chain->Parent = Chain;
        search.Enqueue(search.RelativePath(), std::move(chain));
        search.EntryQueued = true;
      }
      return true;
    }
  }
};

QORFileSearchW::QORFileSearchW() : listing_(std::make_unique<Listing>()) {}

QORFileSearchW::~QORFileSearchW() { Close(); }

bool QORFileSearchW::Start(std::u16string_view root, std::u16string_view mask, bool recursive) {
  Close();
  Unsupported = false;
  Recursive = recursive;
  Root = root;
  CurrentDir = QORAddBackslash(Root);
  SubPath.clear();
  Mask = mask;
  Name.clear();
  FindData = QORFindData{};
  EntryQueued = false;
  ListingTag = kRootTag;
  Unlistable.clear();
  RootUnlistable = false;
  listing_->SetMask(mask);

  // An empty root names no directory (its separator would make it "/").
  if (Root.empty()) return false;
  dev_t device = 0;
  ino_t inode = 0;
  // The root itself may be a link to a directory.
  if (!listing_->Open(Root, /*followLink=*/true, nullptr, &device, &inode)) {
    // A missing root, or one that is no directory, is not a failure to list.
    if (errno != ENOENT && errno != ENOTDIR) listing_->RecordFailure(*this);
    return false;
  }
  auto chain = std::make_shared<QORDirChain>();
  chain->Device = device;
  chain->Inode = inode;
  listing_->Chain = std::move(chain);
  Active = true;
  if (listing_->NextEntry(*this)) return true;
  Close();
  return false;
}

bool QORFileSearchW::Advance() {
  if (!Active) return false;
  for (;;) {
    if (listing_->Stream && listing_->NextEntry(*this)) return true;
    if (!OpenNextPending()) {
      Close();
      return false;
    }
  }
}

bool QORFileSearchW::OpenNextPending() {
  listing_->Close();
  while (Oldest != nullptr) {
    const std::unique_ptr<QORFileSearchQuenueW> item(Oldest);
    Oldest = item->Newer;
    if (Oldest != nullptr) {
      Oldest->Older = nullptr;
    } else {
      Newest = nullptr;
    }
    CurrentDir = QORAddBackslash(Root) + QORAddBackslash(item->Path);
    SubPath = item->Path;
    ListingTag = item->Tag;
    dev_t device = 0;
    ino_t inode = 0;
    // Never entered through a link, not even one that replaced a directory
    // after it was found.
    if (listing_->Open(QORAddBackslash(Root) + item->Path, /*followLink=*/false, item->Chain.get(),
                       &device, &inode)) {
      listing_->Chain = item->Chain;
      return true;
    }
    listing_->RecordFailure(*this);
  }
  return false;
}

void QORFileSearchW::Enqueue(std::u16string path, std::shared_ptr<const QORDirChain> chain) {
  auto* item = new QORFileSearchQuenueW;  // owned by the queue until taken or closed
  item->Owner = this;
  item->Path = std::move(path);
  item->Chain = std::move(chain);
  item->Older = Newest;
  if (Newest != nullptr) {
    Newest->Newer = item;
  } else {
    Oldest = item;
  }
  Newest = item;
}

void QORFileSearchW::Close() {
  while (Oldest != nullptr) {
    const std::unique_ptr<QORFileSearchQuenueW> item(Oldest);
    Oldest = item->Newer;
  }
  Newest = nullptr;
  Active = false;
  listing_->Close();
  listing_->Chain.reset();
}

void QORFileSearchW::TagQueuedEntry(std::uint32_t tag) {
  if (EntryQueued && Newest != nullptr) Newest->Tag = tag;
}

void QORFileSearchW::DropQueuedEntry() {
  if (!EntryQueued || Newest == nullptr) return;
  const std::unique_ptr<QORFileSearchQuenueW> item(Newest);
  Newest = item->Older;
  if (Newest != nullptr) {
    Newest->Newer = nullptr;
  } else {
    Oldest = nullptr;
  }
  EntryQueued = false;
}

std::u16string QORFileSearchW::RelativePath() const {
  return SubPath.empty() ? Name : QORAddBackslash(SubPath) + Name;
}
