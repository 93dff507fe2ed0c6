// Pending directories of an enumeration listed ahead by helper threads, so
// that several directories are being read at once where each call waits long
// (a network mount). The enumerator still takes the listings one by one in
// its own queue order; a listing is opened with the same rules as its own
// (the expected identity, no link followed) and holds exactly what the
// enumerator would have read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fs/directory_listing.h"

// One entry as a read-ahead thread found it.
struct QORListedEntry {
  std::u16string Name;
  QORFindData Data;
  QORDirIdentity Identity;
  bool FailedBefore = false;  // the directory could not be read whole up to this entry
  int Error = 0;              // why, the code of the call that failed on the thread
};

// One pending directory handed to the read-ahead threads.
struct QORListingAhead {
  enum class State { Waiting, Running, Done, Taken };

  std::u16string Path;
  QORDirIdentity Expected;
  // Written by the thread that lists it; read by the enumerator once Done.
  QORDirectoryListing::Opened Opened = QORDirectoryListing::Opened::Failed;
  std::vector<QORListedEntry> Entries;
  bool EndFailed = false;  // the read that ended the directory failed
  int Error = 0;           // the code of the call that failed: the open, or the read that ended it
  // Still open when the directory held more entries than are read ahead:
  // the enumerator reads the rest itself.
  std::unique_ptr<QORDirectoryListing> Rest;
  // Set when the enumerator no longer wants it: a thread stops reading.
  std::atomic<bool> Abandoned{false};
  State Progress = State::Waiting;  // guarded by the pool's lock
};

class QORListingReadAhead {
 public:
  // Entries read ahead per directory before the rest is left to the enumerator.
  static constexpr std::size_t kEntriesAhead = 1024;

  QORListingReadAhead(int threads, std::u16string_view mask, bool readAccessControl);
  ~QORListingReadAhead();  // abandons what waits, joins the threads
  QORListingReadAhead(const QORListingReadAhead&) = delete;
  QORListingReadAhead& operator=(const QORListingReadAhead&) = delete;

  std::shared_ptr<QORListingAhead> Submit(std::u16string path, const QORDirIdentity& expected);
  // The enumerator has reached listing: true when no thread had started it
  // (the enumerator lists it itself), else once a thread has finished it.
  bool TakeOrAwait(QORListingAhead& listing);
  // The enumerator no longer wants listing.
  static void Abandon(QORListingAhead& listing);

  int Threads() const { return static_cast<int>(threads_.size()); }

 private:
  void Run();
  static void List(std::unique_ptr<QORDirectoryListing>& directory, QORListingAhead& listing);

  std::u16string mask_;
  bool readAccessControl_ = false;
  std::mutex lock_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<QORListingAhead>> waiting_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
