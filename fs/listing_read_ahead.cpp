/*
 * Runs a pool of threads that open and read pending directories ahead of the enumerator. Submit
 * queues a shared listing in waiting_ and wakes one thread. Run takes the front listing, marks it
 * Running, reads it outside the lock, then marks it Done and wakes everyone waiting on done_.
 * TakeOrAwait either claims a listing that is still waiting, so a thread later skips it, or blocks
 * until it is Done. Progress changes only under lock_, while Abandoned is a flag that threads read
 * without it.
 */
#include "fs/listing_read_ahead.h"

#include <system_error>
#include <utility>

#include "platform/system_error.h"

namespace {

std::unique_ptr<QORDirectoryListing> NewListing(std::u16string_view mask, bool readAccessControl) {
  auto directory = std::make_unique<QORDirectoryListing>();
  directory->SetMask(mask);
  directory->SetReadAccessControl(readAccessControl);
  return directory;
}

}  // namespace

QORListingReadAhead::QORListingReadAhead(int threads, std::u16string_view mask,
                                         bool readAccessControl)
    : mask_(mask), readAccessControl_(readAccessControl) {
  threads_.reserve(static_cast<std::size_t>(threads));
  for (int index = 0; index < threads; ++index) {
    try {
      // Each thread runs Run on this object, so the destructor must join them all before any
      // member goes away.
      threads_.emplace_back(&QORListingReadAhead::Run, this);
    } catch (const std::system_error&) {
      break;  // fewer threads to be had: the enumerator lists what none takes
    }
  }
}

QORListingReadAhead::~QORListingReadAhead() {
  {
    // stopping_ is set under the lock so that a thread blocked on work_ sees it. A thread already
    // inside List is not stopped: the join waits for it to finish its current listing, up to
    // kEntriesAhead entries.
    const std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    for (const std::shared_ptr<QORListingAhead>& listing : waiting_) {
      listing->Abandoned.store(true, std::memory_order_relaxed);
    }
    waiting_.clear();
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::shared_ptr<QORListingAhead> QORListingReadAhead::Submit(std::u16string path,
                                                             const QORDirIdentity& expected) {
  auto listing = std::make_shared<QORListingAhead>();
  listing->Path = std::move(path);
  listing->Expected = expected;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    // With no thread, the listing comes back already Taken, so TakeOrAwait returns true at once.
    if (threads_.empty()) {
      listing->Progress = QORListingAhead::State::Taken;  // no thread: the enumerator lists it
      return listing;
    }
    waiting_.push_back(listing);
  }
  work_.notify_one();
  return listing;
}

bool QORListingReadAhead::TakeOrAwait(QORListingAhead& listing) {
  std::unique_lock<std::mutex> guard(lock_);
  // Claimed before any thread reached it. Run later pops it and skips it because Progress is no
  // longer Waiting.
  if (listing.Progress == QORListingAhead::State::Waiting) {
    // Left in waiting_ until a thread passes it by.
    listing.Progress = QORListingAhead::State::Taken;
    return true;
  }
  if (listing.Progress == QORListingAhead::State::Taken) return true;
  // Running means a thread is reading it. False tells the caller to use the results stored in
  // listing.
  done_.wait(guard, [&listing] { return listing.Progress == QORListingAhead::State::Done; });
  return false;
}

void QORListingReadAhead::Abandon(QORListingAhead& listing) {
  listing.Abandoned.store(true, std::memory_order_relaxed);
}

void QORListingReadAhead::Run() {
  // One listing object per thread, reused from one directory to the next.
  std::unique_ptr<QORDirectoryListing> directory = NewListing(mask_, readAccessControl_);
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    work_.wait(guard, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    const std::shared_ptr<QORListingAhead> listing = std::move(waiting_.front());
    waiting_.pop_front();
    if (listing->Progress != QORListingAhead::State::Waiting ||
        listing->Abandoned.load(std::memory_order_relaxed)) {
      continue;
    }
    listing->Progress = QORListingAhead::State::Running;
    // The lock is released during the slow reads, so Submit and TakeOrAwait are not held up.
    guard.unlock();
    List(directory, *listing);
    // A directory left open went with its listing; this thread needs another.
    if (directory == nullptr) directory = NewListing(mask_, readAccessControl_);
    guard.lock();
    listing->Progress = QORListingAhead::State::Done;
    done_.notify_all();
  }
}

void QORListingReadAhead::List(std::unique_ptr<QORDirectoryListing>& directory,
                               QORListingAhead& listing) {
  QORDirIdentity identity;
  listing.Opened =
      directory->Open(listing.Path, /*followLink=*/false, &listing.Expected, &identity);
  if (listing.Opened != QORDirectoryListing::Opened::Yes) {
    listing.Error = QORLastErrorCode();
    return;
  }
  for (;;) {
    if (listing.Abandoned.load(std::memory_order_relaxed)) break;
    // At 1024 entries the open directory moves into Rest, which leaves directory null.
    if (listing.Entries.size() == kEntriesAhead) {
      listing.Rest = std::move(directory);  // still open where this thread stopped
      return;
    }
    QORListedEntry entry;
    bool failed = false;
    if (!directory->Next(&entry.Name, &entry.Data, &entry.Identity, &failed)) {
      listing.EndFailed = failed;
      if (failed) listing.Error = QORLastErrorCode();
      break;
    }
    // Next can return an entry even though it failed to stat an earlier one; that failure is
    // recorded on this entry.
    entry.FailedBefore = failed;
    if (failed) entry.Error = QORLastErrorCode();
    listing.Entries.push_back(std::move(entry));
  }
  directory->Close();
}
