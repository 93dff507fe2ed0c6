// Breadth-first enumeration of every entry below a root directory, one entry per
// step, through a queue of pending directories instead of recursion.
//
// A symbolic link below the root is an entry of its own, whatever it points
// to: the reparse-point bit without the directory bit, the length of its
// target text as its size, its own modification time. It is never descended,
// so a link to "/" or a loop of links cannot make a listing endless, and what
// a listing sees does not depend on whether a link's target can be reached.
// The root itself may be a link to a directory: that directory is listed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fs/entry_metadata.h"

// The current entry.
struct QORFindData {
  std::uint32_t Attributes = 0;
  std::uint64_t LastWriteTime = 0;  // Windows file time, UTC
  std::uint64_t Size = 0;
  // Who may use it: permission bits with set-user-ID, set-group-ID and sticky
  // (07777), owner and group; on Windows the bits come from the read-only
  // attribute and owner and group stay 0.
  std::uint32_t Mode = 0;
  std::uint32_t Owner = 0;
  std::uint32_t Group = 0;
  // Which file it is: device, file number and the count of its names, for
  // the names of one file met in several places.
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint32_t LinkCount = 1;
  // Its access control lists, read only with ReadAccessControl, for regular
  // files and directories; empty otherwise.
  QORAccessControl Lists;

  std::uint32_t SizeLow() const { return static_cast<std::uint32_t>(Size); }
  std::uint32_t SizeHigh() const { return static_cast<std::uint32_t>(Size >> 32); }
};

class QORFileSearchW;
class QORListingReadAhead;
struct QORDirChain;
struct QORListingAhead;

// A directory that could not be listed, or only in part, and why: the code
// of the failure (QORErrorText tells it; 0 when nothing said why).
struct QORUnlistableDirectory {
  std::u16string Path;
  int Error = 0;

  friend bool operator==(const QORUnlistableDirectory&, const QORUnlistableDirectory&) = default;
};

// One pending directory. Owned by its enumerator.
struct QORFileSearchQuenueW {
  QORFileSearchW* Owner = nullptr;
  QORFileSearchQuenueW* Newer = nullptr;
  QORFileSearchQuenueW* Older = nullptr;
  std::u16string Path;                       // relative to Root, never empty, no trailing separator
  std::shared_ptr<const QORDirChain> Chain;  // directories on its path, for loop checks
  // The caller's tag for the directory, given while its entry was current
  // (EntryQueued); it becomes ListingTag while the directory is listed.
  std::uint32_t Tag = 0;
  // Its listing, once handed to the read-ahead threads.
  std::shared_ptr<QORListingAhead> Ahead;
};

class QORFileSearchW {
 public:
  QORFileSearchW();
  ~QORFileSearchW();  // Close
  QORFileSearchW(const QORFileSearchW&) = delete;
  QORFileSearchW& operator=(const QORFileSearchW&) = delete;

  // Ends any listing in progress, then positions on the first entry of root.
  // False when root has no entry or cannot be listed (RootUnlistable then tells which).
  bool Start(std::u16string_view root, std::u16string_view mask, bool recursive);
  // Next entry, moving on to the next pending directory; false at the end, then closed.
  bool Advance();
  // Frees every pending directory and closes the open listing.
  void Close();

  // Path relative to Root of the current entry.
  std::u16string RelativePath() const;
  // Gives the current entry's directory a tag, when it was queued (EntryQueued):
  // the caller can tell later which of its entries holds the entries listed.
  void TagQueuedEntry(std::uint32_t tag);
  // Takes the current entry's directory off the queue again, when it was
  // queued (EntryQueued): nothing below it is listed.
  void DropQueuedEntry();

  bool Active = false;
  bool Recursive = false;
  bool Unsupported = false;  // stays false: there is no narrower fallback here
  // Set before Start: every entry's access control lists are read too (one
  // call per entry where its file system holds lists, none where it does not).
  bool ReadAccessControl = false;
  // Set before Start: how many directories are read at once. 1 lists one
  // after the other on the caller's thread; n > 1 has n threads list the
  // pending directories ahead, in queue order, while the caller takes their
  // entries in the same order as ever; 0 chooses from how long the root's
  // first calls take (ChosenCallsInFlight then tells what was chosen).
  int CallsInFlight = 1;
  int ChosenCallsInFlight = 1;
  static constexpr int kMaxCallsInFlight = 64;
  std::u16string Root;
  std::u16string CurrentDir;  // ends in a separator
  std::u16string SubPath;     // of the directory being listed; empty for Root
  std::u16string Mask;
  std::u16string Name;
  QORFindData FindData;
  bool EntryQueued = false;  // the current entry is a directory that was queued for listing
  // Tag of the directory being listed: kRootTag for Root, else the tag its
  // queue item was given. Changes exactly when the listing moves on to
  // another directory.
  static constexpr std::uint32_t kRootTag = 0xFFFFFFFFu;
  std::uint32_t ListingTag = kRootTag;
  QORFileSearchQuenueW* Oldest = nullptr;
  QORFileSearchQuenueW* Newest = nullptr;

  // Directories that exist but could not be listed, or only in part, relative
  // to Root ("" for Root itself), in the order met since Start: a pending one
  // that vanished or was replaced, one that cannot be opened or read. Callers
  // may clear it.
  std::vector<QORUnlistableDirectory> Unlistable;
  bool RootUnlistable = false;

 private:
  struct Listing;

  // Takes pending directories, oldest first, until one opens; false when none is left.
  bool OpenNextPending();
  void Enqueue(std::u16string path, std::shared_ptr<const QORDirChain> chain);
  // Hands the pending directories that follow those already handed over to
  // the read-ahead threads, while fewer than the window are ahead. Only
  // directories whose entry is no longer current are handed over: the
  // caller can no longer drop them.
  void ReadAhead();
  // Counts a call on the root towards choosing how many are made at once.
  void MeasureRootCall(std::int64_t nanoseconds);
  void ChooseCallsInFlight();

  std::unique_ptr<Listing> listing_;
  std::unique_ptr<QORListingReadAhead> readAhead_;
  QORFileSearchQuenueW* lastAhead_ = nullptr;  // the newest item handed over, if still queued
  int itemsAhead_ = 0;                         // queued items handed over
  bool choosing_ = false;                      // the root's calls are being timed
  std::int64_t rootNanoseconds_ = 0;
  int rootCalls_ = 0;
};
