/*
 * Lists a directory tree into a QORDirTree through one loop, ListTree, whose listener either
 * reports and tests the job's cancel flag (ScanTree, on the worker thread) or only tests the
 * cancel and stop flags (QORBackgroundScan). Each kept entry becomes an item, and its index tags
 * the entry's queued listing, so the entries listed from that directory find their parent item and
 * their exclusion state. An excluded entry is dropped from the search's queue, and the directories
 * above it are marked as holding an excluded entry. After the loop, the failed listings are split
 * into the root's own error and the rest, and SendScanEnd turns them into error lines. A
 * background scan's outcome and any exception reach the caller only through Join.
 */
#include "engine/scan.h"

#include <system_error>
#include <unordered_map>

#include "engine/dir_tree.h"
#include "engine/exclusions.h"
#include "engine/protocol.h"
#include "fs/file_ops.h"
#include "fs/file_search.h"
#include "fs/path.h"
#include "fs/temp_name.h"
#include "platform/system_error.h"

namespace {

constexpr std::u16string_view kAllEntries = u"*.*";
// The request's limit and the search's must agree, so a CallsInFlight taken from a request reaches
// the search as it is.
static_assert(kQORMaxCallsInFlight == QORFileSearchW::kMaxCallsInFlight);

constexpr std::u16string_view kErrorReadingDirectory = u"Error reading directory - ";

bool IsDotEntry(std::u16string_view name) { return name == u"." || name == u".."; }

// What a scan tells as it goes: the reporting scan of the worker thread, or
// the silent one beside it.
class ReportingScan {
 public:
  explicit ReportingScan(QORReporter& reporter) : reporter_(reporter) {}
  // Every listed entry is a cancellation point: the QORUserCancel thrown here unwinds out of
  // ListTree and ScanTree.
  void Entry() const { reporter_.ThrowIfCanceled(); }
  // firstEntry is the relative name of the first item kept from a newly listed directory; an equal
  // current item is not sent again.
  void DirectoryEntered(std::u16string_view firstEntry) { reporter_.SendCurrentItem(firstEntry); }

 private:
  QORReporter& reporter_;
};

class SilentScan {
 public:
  SilentScan(const std::atomic<std::uint8_t>& cancelRequested,
             const std::atomic<std::uint8_t>& stop)
      : cancelRequested_(cancelRequested), stop_(stop) {}
  // The job's cancel flag and Stop both end the scan by throwing; Run catches it, and Join
  // rethrows it.
  void Entry() const {
    if (cancelRequested_.load(std::memory_order_acquire) != 0 ||
        stop_.load(std::memory_order_acquire) != 0) {
      throw QORUserCancel();
    }
  }
  void DirectoryEntered(std::u16string_view) {}

 private:
  const std::atomic<std::uint8_t>& cancelRequested_;
  const std::atomic<std::uint8_t>& stop_;
};

// Where the exclusion patterns stand in the directory being listed and in
// each directory queued for listing (by its item's index).
class ExclusionWalk {
 public:
  explicit ExclusionWalk(const QORExclusions& exclusions)
      : exclusions_(exclusions), current_(exclusions.Root()) {}

  bool Active() const { return !exclusions_.Empty(); }

  // Whether the current entry of search is left out.
  bool Excludes(const QORFileSearchW& search) {
    // A new ListingTag means the search has moved to another directory; its state was queued under
    // its item's index and is taken out of the map, and a tag with nothing queued (the root's)
    // gets the root state.
    if (search.ListingTag != currentTag_) {
      currentTag_ = search.ListingTag;
      auto queued = queued_.extract(currentTag_);
      current_ = queued ? std::move(queued.mapped()) : exclusions_.Root();
    }
    const bool isDirectory = (search.FindData.Attributes & kQORAttrDirectory) != 0;
    return exclusions_.Excludes(current_, search.Name, isDirectory);
  }

  // The current entry of search, now item index, is a directory queued for listing.
  void Queued(const QORFileSearchW& search, std::uint32_t index) {
    // The patterns' state inside this directory, kept until the search lists it and Excludes takes
    // it out.
    queued_.emplace(index, exclusions_.Enter(current_, search.Name));
  }

 private:
  const QORExclusions& exclusions_;
  QORExclusions::Directory current_;
  std::uint32_t currentTag_ = QORFileSearchW::kRootTag;
  std::unordered_map<std::uint32_t, QORExclusions::Directory> queued_;
};

// Marks the directory item at index, and those above it, as holding an
// excluded entry.
void MarkHoldsExcluded(QORDirTree& tree, std::uint32_t index) {
  // Stops at the first directory already marked, since those above it were marked with it: two
  // excluded files in a/b mark b and a on the first, nothing on the second.
  while (index != kQORNoParent) {
    QORDirTreeItem& directory = tree.Item(index);
    if (directory.HoldsExcluded != 0) return;
    directory.HoldsExcluded = 1;
    index = directory.Parent;
  }
}

// Lists everything below root into tree, one item per entry, each below the
// item of the directory that holds it.
template <typename Listener>
QORScanOutcome ListTree(std::u16string_view root, QORDirTree& tree, bool rootRequired,
                        const QORExclusions& exclusions, int callsInFlight, Listener& listener) {
  tree.ClearTree();
  QORScanOutcome outcome;
  QORFileSearchW search;
  search.ReadAccessControl = true;  // nothing is asked where the file system holds no lists
  search.CallsInFlight = callsInFlight;
  const bool found = search.Start(root, kAllEntries, /*recursive=*/true);
  bool anyListed = false;
  std::uint32_t lastListing = 0;
  std::u16string firstEntry;
  ExclusionWalk exclusionWalk(exclusions);
  // The loop runs only when Start found something; an unlistable root yields an empty tree here.
  for (bool more = found; more; more = search.Advance()) {
    listener.Entry();
    if (IsDotEntry(search.Name) || search.FindData.Attributes == kQORAttrVolumeLabel) continue;
    // TagQueuedEntry gives each queued directory its item index, so the entries listed from it
    // carry that index as their tag; the root's entries get no parent.
    const std::uint32_t parent =
        search.ListingTag == QORFileSearchW::kRootTag ? kQORNoParent : search.ListingTag;
    if (exclusionWalk.Active() && exclusionWalk.Excludes(search)) {
      // An excluded directory is not listed, so nothing below it is scanned, counted or marked.
      search.DropQueuedEntry();
      ++outcome.Excluded;
      MarkHoldsExcluded(tree, parent);
      continue;
    }
    QORDirTreeItem& item = tree.AppendItem(parent, search.Name);
    const QORFindData& data = search.FindData;
    item.Attributes = data.Attributes;
    item.StoredTime = data.LastWriteTime;
    item.FileSize = data.Size;
    item.TimeIsFileTime = 1;
    // The item just appended is the last one; its index is used for the tag, the linked files and
    // the temporary names.
    const auto index = static_cast<std::uint32_t>(tree.ItemCount - 1);
    // Links and other reparse points get no access record.
    if ((data.Attributes & kQORAttrReparsePoint) == 0) {
      item.Access = tree.Access.Add(data.Mode, data.Owner, data.Group, data.Lists);
    }
    // Files with more than one link, excluding directories, reparse points and system entries, are
    // kept with the device and inode that identify the shared file.
    if (data.LinkCount > 1 &&
        (data.Attributes & (kQORAttrDirectory | kQORAttrReparsePoint | kQORAttrSystem)) == 0) {
      tree.LinkedFiles.push_back({index, data.Device, data.Inode});
    }
    // Tagged before Queued, which keys the exclusion state by this same index.
    search.TagQueuedEntry(index);
    if (exclusionWalk.Active() && search.EntryQueued) exclusionWalk.Queued(search, index);
    if (QORIsTemporaryName(search.Name)) outcome.TemporaryNamed.push_back(index);
    // anyListed makes the very first entry count even when its tag equals lastListing's starting
    // 0, which is also item 0's index.
    if (!anyListed || search.ListingTag != lastListing) {
      anyListed = true;
      lastListing = search.ListingTag;
      listener.DirectoryEntered(tree.RelativeName(item, &firstEntry));
    }
  }

  // With CallsInFlight 0, this is the number the search chose.
  outcome.CallsInFlight = search.ChosenCallsInFlight;
  for (QORUnlistableDirectory& directory : search.Unlistable) {
    // An empty path is the root's own failure, kept as RootError rather than as a directory line.
    if (directory.Path.empty()) {  // the root
      outcome.RootError = directory.Error;
    } else {
      outcome.Unlistable.push_back(std::move(directory));
    }
  }
  outcome.RootUnlistable = search.RootUnlistable;
  // A required root that yielded nothing, unflagged by the search: the error code is cleared
  // first, so a missing directory keeps its own code, and an existing non-directory with no error
  // gets kQORErrorNotDirectory.
  if (!outcome.RootUnlistable && rootRequired && !found) {
    QORSetLastErrorCode(0);
    outcome.RootUnlistable = !QORDirExists(root);
    // Nothing failed when something else than a directory is there.
    if (outcome.RootUnlistable) {
      outcome.RootError = QORLastErrorCode() != 0 ? QORLastErrorCode() : kQORErrorNotDirectory;
    }
  }
  return outcome;
}

}  // namespace

QORScanOutcome ScanTree(std::u16string_view root, QORDirTree& tree, bool rootRequired,
                        bool caseSensitive, const QORExclusions& exclusions, QORReporter& reporter,
                        int callsInFlight) {
  ReportingScan listener(reporter);
  QORScanOutcome outcome = ListTree(root, tree, rootRequired, exclusions, callsInFlight, listener);
  // The error lines go out before the sort; a cancellation thrown in ListTree skips both.
  SendScanEnd(root, outcome, reporter);
  tree.SortItems(caseSensitive);
  return outcome;
}

// Unlistable paths are relative and are joined to root as they stand; SendErrorLine tests the
// cancel flag, so a cancellation can stop these lines.
void SendScanEnd(std::u16string_view root, const QORScanOutcome& outcome, QORReporter& reporter) {
  if (outcome.RootUnlistable) {
    reporter.SendErrorLine(kErrorReadingDirectory, root, QORErrorText(outcome.RootError));
  }
  std::u16string path;
  for (const QORUnlistableDirectory& directory : outcome.Unlistable) {
    path.assign(root).append(directory.Path);
    reporter.SendErrorLine(kErrorReadingDirectory, path, QORErrorText(directory.Error));
  }
  reporter.SendCurrentItem(u"");
}

QORBackgroundScan::QORBackgroundScan(std::u16string_view root, QORDirTree& tree, bool rootRequired,
                                     bool caseSensitive, const QORExclusions& exclusions,
                                     const std::atomic<std::uint8_t>& cancelRequested,
                                     int callsInFlight)
    : root_(root),
      tree_(tree),
      rootRequired_(rootRequired),
      caseSensitive_(caseSensitive),
      exclusions_(exclusions),
      cancelRequested_(cancelRequested),
      callsInFlight_(callsInFlight) {
  // Should no thread be had, thread_ stays unjoinable and ran_ false, so Join runs the scan
  // itself.
  try {
    thread_ = std::thread(&QORBackgroundScan::Run, this);
  } catch (const std::system_error&) {
    // No thread to be had: Join scans on the caller's thread instead.
  }
}

QORBackgroundScan::~QORBackgroundScan() { Stop(); }

void QORBackgroundScan::Run() {
  ran_ = true;
  try {
    SilentScan listener(cancelRequested_, stop_);
    outcome_ = ListTree(root_, tree_, rootRequired_, exclusions_, callsInFlight_, listener);
    tree_.SortItems(caseSensitive_);
  } catch (...) {
    // Any exception, QORUserCancel included, is kept for Join to rethrow on the caller's thread.
    failure_ = std::current_exception();
  }
}

QORScanOutcome QORBackgroundScan::Join() {
  if (thread_.joinable()) {
    thread_.join();
  } else if (!ran_) {
    Run();
  }
  if (failure_) std::rethrow_exception(failure_);
  // The outcome is moved out, so a second Join returns what the move left behind.
  return std::move(outcome_);
}

void QORBackgroundScan::Stop() {
  // The stop flag makes SilentScan's next entry throw; ran_ set afterwards keeps a later Join from
  // starting the scan on the caller's thread.
  stop_.store(1, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
  ran_ = true;
}
