// The enumerator over every platform: the queue of pending directories,
// breadth first, over one QORDirectoryListing at a time, with the pending
// directories optionally listed ahead by helper threads.
#include "fs/file_search.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "fs/directory_listing.h"
#include "fs/file_ops.h"
#include "fs/listing_read_ahead.h"
#include "fs/path.h"
#include "platform/system_error.h"

namespace {

bool IsDotOrDotDot(std::u16string_view name) { return name == u"." || name == u".."; }

// Calls on the root timed before the count of calls at once is chosen.
constexpr int kRootCallsTimed = 32;

// How many directories to read at once when each call takes about this
// long: a network mount answers in milliseconds, where many calls overlap;
// a local disk in microseconds, where two threads beside the caller still
// gain (the caller's own work overlaps the system's) and more only add
// hand-overs, given a second core.
int CallsInFlightFor(std::int64_t nanosecondsPerCall) {
  if (nanosecondsPerCall >= 1'000'000) return 16;
  if (nanosecondsPerCall >= 200'000) return 8;
  if (nanosecondsPerCall >= 50'000) return 4;
  return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

// Directories listed ahead for each thread: enough that a thread finds the
// next one waiting while the caller takes the entries of the last.
constexpr int kWindowPerThread = 2;

class CallTimer {
 public:
  explicit CallTimer(bool active)
      : active_(active), start_(active ? Clock::now() : Clock::time_point{}) {}
  std::int64_t Nanoseconds() const {
    return active_
               ? std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count()
               : 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool active_;
  Clock::time_point start_;
};

}  // namespace

// The open directory (or its listing read ahead) and the chain of
// directories it lies below.
struct QORFileSearchW::Listing {
  QORDirectoryListing Directory;
  std::shared_ptr<QORListingAhead> Ahead;    // when the directory was listed ahead
  std::size_t NextAhead = 0;                 // its next entry to take
  std::shared_ptr<const QORDirChain> Chain;  // of the directory being listed
  bool FailureRecorded = false;              // the directory being listed is already in Unlistable

  bool IsOpen() const { return Ahead != nullptr || Directory.IsOpen(); }

  void Close() {
    Directory.Close();
    Ahead.reset();
  }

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

  // Takes a directory opened and read ahead, as if Open had opened it.
  void Take(std::shared_ptr<QORListingAhead> ahead, std::shared_ptr<const QORDirChain> chain) {
    FailureRecorded = false;
    Ahead = std::move(ahead);
    NextAhead = 0;
    Chain = std::move(chain);
  }

  // The next entry as the directory gives it, read ahead or read now.
  bool Next(QORFileSearchW& search, QORDirIdentity* identity, bool* failed) {
    if (Ahead == nullptr) return Directory.Next(&search.Name, &search.FindData, identity, failed);
    if (NextAhead < Ahead->Entries.size()) {
      QORListedEntry& entry = Ahead->Entries[NextAhead++];
      search.Name = std::move(entry.Name);
      search.FindData = std::move(entry.Data);
      *identity = entry.Identity;
      *failed = entry.FailedBefore;
      // Why, as the reading thread saw it, for RecordFailure on this one.
      if (entry.FailedBefore) QORSetLastErrorCode(entry.Error);
      return true;
    }
    if (Ahead->Rest != nullptr) {
      return Ahead->Rest->Next(&search.Name, &search.FindData, identity, failed);
    }
    *failed = Ahead->EndFailed;
    if (Ahead->EndFailed) QORSetLastErrorCode(Ahead->Error);
    return false;
  }

  // Positions search on the next entry of the open directory; false when the
  // directory is exhausted (or fails, which is recorded).
  bool NextEntry(QORFileSearchW& search) {
    QORDirIdentity identity;
    bool failed = false;
    const CallTimer timer(search.choosing_);
    const bool found = Next(search, &identity, &failed);
    if (search.choosing_) search.MeasureRootCall(timer.Nanoseconds());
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
  ChosenCallsInFlight = std::clamp(CallsInFlight, 1, kMaxCallsInFlight);
  choosing_ = CallsInFlight == 0 && recursive;
  rootNanoseconds_ = 0;
  rootCalls_ = 0;

  // An empty root names no directory (its separator would make it one).
  if (Root.empty()) return false;
  // The root itself may be a link to a directory.
  const CallTimer timer(choosing_);
  const QORDirectoryListing::Opened opened = listing_->Open(Root, /*followLink=*/true, nullptr);
  if (choosing_) MeasureRootCall(timer.Nanoseconds());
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
  ReadAhead();
  for (;;) {
    if (listing_->IsOpen() && listing_->NextEntry(*this)) return true;
    if (!OpenNextPending()) {
      Close();
      return false;
    }
  }
}

bool QORFileSearchW::OpenNextPending() {
  listing_->Close();
  if (choosing_) ChooseCallsInFlight();  // the root is done
  while (Oldest != nullptr) {
    const std::unique_ptr<QORFileSearchQuenueW> item(Oldest);
    Oldest = item->Newer;
    if (Oldest != nullptr) {
      Oldest->Older = nullptr;
    } else {
      Newest = nullptr;
    }
    if (lastAhead_ == item.get()) lastAhead_ = nullptr;
    CurrentDir = QORAddBackslash(Root) + QORAddBackslash(item->Path);
    SubPath = item->Path;
    ListingTag = item->Tag;
    if (item->Ahead != nullptr) {
      --itemsAhead_;
      ReadAhead();  // keeps the threads busy while this one is awaited
      if (!readAhead_->TakeOrAwait(*item->Ahead)) {
        if (item->Ahead->Opened == QORDirectoryListing::Opened::Yes) {
          listing_->Take(std::move(item->Ahead), item->Chain);
          return true;
        }
        listing_->FailureRecorded = false;
        QORSetLastErrorCode(item->Ahead->Error);
        listing_->RecordFailure(*this);
        continue;
      }
    }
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

void QORFileSearchW::ReadAhead() {
  if (ChosenCallsInFlight <= 1 || choosing_) return;
  const int window = ChosenCallsInFlight * kWindowPerThread;
  while (itemsAhead_ < window) {
    QORFileSearchQuenueW* const next = lastAhead_ != nullptr ? lastAhead_->Newer : Oldest;
    if (next == nullptr) return;
    if (readAhead_ == nullptr) {
      readAhead_ =
          std::make_unique<QORListingReadAhead>(ChosenCallsInFlight, Mask, ReadAccessControl);
    }
    next->Ahead = readAhead_->Submit(QORAddBackslash(Root) + next->Path, next->Chain->Identity);
    lastAhead_ = next;
    ++itemsAhead_;
  }
}

void QORFileSearchW::MeasureRootCall(std::int64_t nanoseconds) {
  rootNanoseconds_ += nanoseconds;
  if (++rootCalls_ >= kRootCallsTimed) ChooseCallsInFlight();
}

void QORFileSearchW::ChooseCallsInFlight() {
  choosing_ = false;
  ChosenCallsInFlight = CallsInFlightFor(rootNanoseconds_ / std::max(rootCalls_, 1));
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
    if (item->Ahead != nullptr) QORListingReadAhead::Abandon(*item->Ahead);
  }
  Newest = nullptr;
  lastAhead_ = nullptr;
  itemsAhead_ = 0;
  choosing_ = false;
  Active = false;
  listing_->Close();
  listing_->Chain.reset();
  readAhead_.reset();  // after every listing it held was abandoned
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
  // The current entry's directory is never handed over before the caller
  // moves on; kept true for any later change.
  if (item->Ahead != nullptr) {
    QORListingReadAhead::Abandon(*item->Ahead);
    --itemsAhead_;
    if (lastAhead_ == item.get()) lastAhead_ = Newest;
  }
  EntryQueued = false;
}

std::u16string QORFileSearchW::RelativePath() const {
  return SubPath.empty() ? Name : QORAddBackslash(SubPath) + Name;
}
