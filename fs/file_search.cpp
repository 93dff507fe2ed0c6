// The enumerator over every platform: the queue of pending directories,
// breadth first, over one QORDirectoryListing at a time.
#include "fs/file_search.h"

#include <memory>
#include <string>

#include "fs/directory_listing.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "platform/system_error.h"

namespace {

bool IsDotOrDotDot(std::u16string_view name) { return name == u"." || name == u".."; }

}  // namespace

// The open directory and the chain of directories it lies below.
struct QORFileSearchW::Listing {
  QORDirectoryListing Directory;
  std::shared_ptr<const QORDirChain> Chain;  // of the directory being listed
  bool FailureRecorded = false;              // the directory being listed is already in Unlistable

  void RecordFailure(QORFileSearchW& search) {
    if (FailureRecorded) return;
    FailureRecorded = true;
    search.Unlistable.push_back({search.SubPath, QORLastErrorCode()});
    if (search.SubPath.empty()) search.RootUnlistable = true;
  }

  QORDirectoryListing::Opened Open(std::u16string_view path, bool followLink,
                                   std::shared_ptr<const QORDirChain> chain) {
    FailureRecorded = false;
    QORDirIdentity identity;
    const QORDirectoryListing::Opened opened =
        Directory.Open(path, followLink, chain != nullptr ? &chain->Identity : nullptr, &identity);
    if (opened == QORDirectoryListing::Opened::Yes) {
      if (chain == nullptr) {  // the root's identity becomes known now
        auto root = std::make_shared<QORDirChain>();
        root->Identity = identity;
        chain = std::move(root);
      }
      Chain = std::move(chain);
    }
    return opened;
  }

  // Positions search on the next entry of the open directory; false when the
  // directory is exhausted (or fails, which is recorded).
  bool NextEntry(QORFileSearchW& search) {
    QORDirIdentity identity;
    bool failed = false;
    const bool found = Directory.Next(&search.Name, &search.FindData, &identity, &failed);
    if (failed) RecordFailure(search);
    if (!found) return false;
    // A directory already on the path is not entered again.
    search.EntryQueued = false;
    if (search.Recursive && (search.FindData.Attributes & kQORAttrDirectory) != 0 &&
        !IsDotOrDotDot(search.Name) && !Chain->Holds(identity)) {
      auto chain = std::make_shared<QORDirChain>();
      chain->Identity = identity;
      chain->Parent = Chain;
      search.Enqueue(search.RelativePath(), std::move(chain));
      search.EntryQueued = true;
    }
    return true;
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
  listing_->Directory.SetMask(mask);
  listing_->Directory.SetReadAccessControl(ReadAccessControl);

  // An empty root names no directory (its separator would make it one).
  if (Root.empty()) return false;
  // The root itself may be a link to a directory.
  const QORDirectoryListing::Opened opened = listing_->Open(Root, /*followLink=*/true, nullptr);
  if (opened != QORDirectoryListing::Opened::Yes) {
    // A missing root, or one that is no directory, is not a failure to list.
    if (opened == QORDirectoryListing::Opened::Failed) listing_->RecordFailure(*this);
    return false;
  }
  Active = true;
  if (listing_->NextEntry(*this)) return true;
  Close();
  return false;
}

bool QORFileSearchW::Advance() {
  if (!Active) return false;
  for (;;) {
    if (listing_->Directory.IsOpen() && listing_->NextEntry(*this)) return true;
    if (!OpenNextPending()) {
      Close();
      return false;
    }
  }
}

bool QORFileSearchW::OpenNextPending() {
  listing_->Directory.Close();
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
    // Never entered through a link, not even one that replaced a directory
    // after it was found.
    if (listing_->Open(QORAddBackslash(Root) + item->Path, /*followLink=*/false, item->Chain) ==
        QORDirectoryListing::Opened::Yes) {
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
  listing_->Directory.Close();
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
