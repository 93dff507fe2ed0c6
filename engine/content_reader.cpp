#include "engine/content_reader.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <tuple>

#include "engine/protocol.h"
#include "engine/test_hooks.h"
#include "fs/batch_read.h"
#include "fs/dir_handle.h"
#include "fs/file_ops.h"
#include "platform/address_wait.h"
#include "platform/system_error.h"

// Opens the files of one side of the pairs through a handle on their
// directory, reached from the side's root without following a link and kept
// while the pairs stay in it.
class QORContentReader::Side {
 public:
  Side(const QORDirTree& tree, QORDirectoryChain::Handle root, bool master)
      : tree_(tree), chain_(std::move(root)), master_(master) {}

  QORFileHandle Open(const QORDirTreeItem& item) {
    const QORDirectoryChain::Handle& directory = DirectoryOf(item);
    return directory != nullptr ? directory->OpenFileForReading(tree_.Name(item))
                                : kQORInvalidHandle;
  }

  // The directory that holds item, for a file about to be opened; null, with
  // the reason as the last error, when it cannot be reached. The side keeps
  // the handle only until it is asked for another directory.
  const QORDirectoryChain::Handle& DirectoryOf(const QORDirTreeItem& item) {
#ifdef QOR_TEST_HOOKS
    if (master_) QORTestPoint(QORTestStep::MasterFileOpen, tree_.RelativeName(item, &name_));
#endif
    if (!directoryKnown_ || item.Parent != directory_) {
      directoryKnown_ = true;
      directory_ = item.Parent;
      const std::u16string_view name = item.Parent == kQORNoParent
                                           ? std::u16string_view()
                                           : tree_.RelativeName(tree_.Item(item.Parent), &name_);
      if (chain_.Find(name, &handle_) != QORDirectoryChain::Reach::Opened) {
        handle_.reset();
        directoryError_ = QORLastErrorCode();
      }
    }
    // Why the directory could not be reached, for each of its files.
    if (handle_ == nullptr) QORSetLastErrorCode(directoryError_);
    return handle_;
  }

  std::u16string_view Name(const QORDirTreeItem& item) const { return tree_.Name(item); }

 private:
  const QORDirTree& tree_;
  QORDirectoryChain chain_;
  [[maybe_unused]] const bool master_;  // read by the test hook alone
  QORDirectoryChain::Handle handle_;    // the directory of the last file opened
  bool directoryKnown_ = false;
  std::uint32_t directory_ = kQORNoParent;
  int directoryError_ = 0;  // why handle_ is null
  std::u16string name_;
};

// What one thread needs to read pairs: a handle on each side's directory and
// a block for each side.
struct QORContentReader::Reading {
  explicit Reading(const QORContentReader& reader)
      : Master(reader.masterTree_, reader.masterRoot_, /*master=*/true),
        Mirror(reader.mirrorTree_, reader.mirrorRoot_, /*master=*/false),
        MasterBlock(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize)),
        MirrorBlock(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize)) {}

  Side Master;
  Side Mirror;
  std::unique_ptr<std::uint8_t[]> MasterBlock;
  std::unique_ptr<std::uint8_t[]> MirrorBlock;
  // Small pairs are opened and read in batches, master and mirror files
  // alike, their bytes side by side in the two blocks.
  QORBatchReader Batch{2 * kBatchPairs};
  std::vector<QORBatchRead> Reads;
  std::vector<QORDirectoryChain::Handle> Held;
  std::vector<std::size_t> Batched;  // the pairs whose files are in Reads, in order
};

QORContentReader::QORContentReader(const QORDirTree& masterTree, const QORDirTree& mirrorTree,
                                   QORDirectoryChain::Handle masterRoot,
                                   QORDirectoryChain::Handle mirrorRoot, std::vector<Pair> pairs,
                                   const std::atomic<std::uint8_t>& cancelRequested, int threads)
    : masterTree_(masterTree),
      mirrorTree_(mirrorTree),
      pairs_(std::move(pairs)),
      states_(std::make_unique<State[]>(pairs_.size())),
      cancelRequested_(cancelRequested),
      masterRoot_(masterRoot),
      mirrorRoot_(mirrorRoot) {
  try {
    for (int t = 0; t < threads && static_cast<std::size_t>(t) < pairs_.size(); ++t) {
      threads_.emplace_back(&QORContentReader::Read, this);
    }
  } catch (const std::system_error&) {
    // Fewer readers than asked; with none at all, Take reads on the pass's thread.
  }
}

QORContentReader::~QORContentReader() {
  stop_.store(1, std::memory_order_release);
  for (std::thread& thread : threads_) thread.join();
}

bool QORContentReader::ShouldStop() const {
  return stop_.load(std::memory_order_acquire) != 0 ||
         cancelRequested_.load(std::memory_order_acquire) != 0;
}

void QORContentReader::Settle(State& state, Outcome outcome) {
  state.Word.fetch_or(static_cast<std::uint32_t>(outcome), std::memory_order_release);
  QORWakeAll(state.Word);
}

QORContentReader::Outcome QORContentReader::Failure(State& state, Outcome outcome, int error) {
  state.Error.store(error, std::memory_order_relaxed);
  return outcome;
}

// A reader that stops early takes every pair nobody has taken yet and settles
// it as stopped, so the pass never waits for a pair that no reader will read.
void QORContentReader::StopTakingPairs() {
  const std::size_t first = nextPair_.exchange(pairs_.size(), std::memory_order_acq_rel);
  for (std::size_t k = first; k < pairs_.size(); ++k) Settle(states_[k], Outcome::Stopped);
}

void QORContentReader::Read() {
  // The pairs this reader has taken and not settled: [taken, takenEnd).
  std::size_t taken = pairs_.size();
  std::size_t takenEnd = pairs_.size();
  try {
    Reading reading(*this);
    for (;;) {
      if (ShouldStop()) break;
      std::tie(taken, takenEnd) = TakePairs();
      if (taken >= pairs_.size()) return;
      if (takenEnd - taken > 1) {
        if (!ReadSmallPairs(taken, takenEnd, reading)) break;
        taken = takenEnd = pairs_.size();
        continue;
      }
      const Outcome outcome =
          ReadPair(pairs_[taken], states_[taken], reading.Master, reading.Mirror,
                   reading.MasterBlock.get(), reading.MirrorBlock.get());
      Settle(states_[taken], outcome);
      taken = takenEnd = pairs_.size();
      if (outcome == Outcome::Stopped) break;
    }
  } catch (...) {
    // Settled below as stopped; the pass reads what is left itself.
  }
  for (; taken < takenEnd; ++taken) {
    if ((states_[taken].Word.load(std::memory_order_acquire) & kOutcomeMask) == 0) {
      Settle(states_[taken], Outcome::Stopped);
    }
  }
  StopTakingPairs();
}

std::pair<std::size_t, std::size_t> QORContentReader::TakePairs() {
  const auto smallAt = [this](std::size_t index) {
    return pairs_[index].Master->Size() <= kSmallPair;
  };
  std::size_t first = nextPair_.load(std::memory_order_acquire);
  for (;;) {
    if (first >= pairs_.size()) return {first, first};
    std::size_t end = first + 1;
    if (smallAt(first)) {
      std::uint64_t bytes = pairs_[first].Master->Size();
      while (end < pairs_.size() && end - first < kBatchPairs && smallAt(end) &&
             bytes + pairs_[end].Master->Size() <= std::uint64_t{kBlockSize}) {
        bytes += pairs_[end].Master->Size();
        ++end;
      }
    }
    if (nextPair_.compare_exchange_weak(first, end, std::memory_order_acq_rel)) {
      return {first, end};
    }
  }
}

bool QORContentReader::ReadSmallPairs(std::size_t first, std::size_t end, Reading& reading) {
  // Each pair's two files in the batch, unless a directory of the pair cannot
  // be reached: such a pair is settled at once, as ReadPair would settle it.
  std::vector<QORBatchRead>& reads = reading.Reads;
  reads.clear();
  std::vector<std::size_t>& batched = reading.Batched;
  batched.clear();
  // The directories of the batch, held until it is read: a side holds only
  // the last one it was asked for.
  std::vector<QORDirectoryChain::Handle>& held = reading.Held;
  held.clear();
  std::uint64_t offset = 0;
  for (std::size_t k = first; k < end; ++k) {
    const Pair& pair = pairs_[k];
    const QORDirectoryChain::Handle& masterDirectory = reading.Master.DirectoryOf(*pair.Master);
    if (masterDirectory == nullptr) {
      Settle(states_[k], Failure(states_[k], Outcome::MasterNotOpened, QORLastErrorCode()));
      continue;
    }
    if (held.empty() || held.back() != masterDirectory) held.push_back(masterDirectory);
    const QORDirectoryChain::Handle& mirrorDirectory = reading.Mirror.DirectoryOf(*pair.Mirror);
    if (mirrorDirectory == nullptr) {
      Settle(states_[k], Failure(states_[k], Outcome::MirrorNotOpened, QORLastErrorCode()));
      continue;
    }
    if (held.back() != mirrorDirectory) held.push_back(mirrorDirectory);
    const auto size = static_cast<std::uint32_t>(pair.Master->Size());
    reads.push_back({masterDirectory.get(), reading.Master.Name(*pair.Master),
                     reading.MasterBlock.get() + offset, size});
    reads.push_back({mirrorDirectory.get(), reading.Mirror.Name(*pair.Mirror),
                     reading.MirrorBlock.get() + offset, size});
    batched.push_back(k);
    offset += size;
  }
  if (ShouldStop()) return false;
  reading.Batch.Run(reads);

  for (std::size_t b = 0; b < batched.size(); ++b) {
    const std::size_t k = batched[b];
    State& state = states_[k];
    const QORBatchRead& master = reads[2 * b];
    const QORBatchRead& mirror = reads[2 * b + 1];
    const std::int64_t size = pairs_[k].Master->Size();
    Outcome outcome = Outcome::Equal;
    if (!master.Opened) {
      outcome = Failure(state, Outcome::MasterNotOpened, master.Error);
    } else if (!mirror.Opened) {
      outcome = Failure(state, Outcome::MirrorNotOpened, mirror.Error);
    } else {
      if (size > 0) {
        // The pair's one block was under way: the pass may show it.
        state.Word.fetch_add(std::uint32_t{1} << kBlockShift, std::memory_order_release);
      }
      if (master.Read != size) {
        outcome = Failure(state, Outcome::MasterShort, master.Read < 0 ? master.Error : 0);
      } else if (mirror.Read != size) {
        outcome = Failure(state, Outcome::MirrorShort, mirror.Read < 0 ? mirror.Error : 0);
      } else if (std::memcmp(master.Buffer, mirror.Buffer, static_cast<std::size_t>(size)) != 0) {
        outcome = Outcome::Different;
      }
    }
    Settle(state, outcome);
  }
  return true;
}

QORContentReader::Outcome QORContentReader::ReadPair(const Pair& pair, State& state, Side& master,
                                                     Side& mirror, std::uint8_t* masterBlock,
                                                     std::uint8_t* mirrorBlock) {
  QORScopedFile masterFile(master.Open(*pair.Master));
  if (!masterFile.Valid()) return Failure(state, Outcome::MasterNotOpened, QORLastErrorCode());
  QORScopedFile mirrorFile(mirror.Open(*pair.Mirror));
  if (!mirrorFile.Valid()) return Failure(state, Outcome::MirrorNotOpened, QORLastErrorCode());
  std::uint64_t remaining = pair.Master->Size();
  while (remaining > 0) {
    if (ShouldStop()) return Outcome::Stopped;
    const auto n =
        static_cast<std::int64_t>(std::min<std::uint64_t>(remaining, std::uint64_t{kBlockSize}));
    // One more block under way: the pass may show it.
    state.Word.fetch_add(std::uint32_t{1} << kBlockShift, std::memory_order_release);
    QORWakeAll(state.Word);
    if (const std::int64_t got = QORFileRead(masterFile.Get(), masterBlock, n); got != n) {
      return Failure(state, Outcome::MasterShort, got < 0 ? QORLastErrorCode() : 0);
    }
    if (const std::int64_t got = QORFileRead(mirrorFile.Get(), mirrorBlock, n); got != n) {
      return Failure(state, Outcome::MirrorShort, got < 0 ? QORLastErrorCode() : 0);
    }
    if (std::memcmp(masterBlock, mirrorBlock, static_cast<std::size_t>(n)) != 0) {
      return Outcome::Different;
    }
    remaining -= static_cast<std::uint64_t>(n);
  }
  return Outcome::Equal;
}

QORContentReader::Outcome QORContentReader::Take(std::size_t index, QORReporter& report) {
  State& state = states_[index];
  const auto size = static_cast<double>(pairs_[index].Master->Size());
  std::uint64_t left = pairs_[index].Master->Size();
  double done = 0;
  std::uint32_t shown = 0;  // blocks whose progress was sent
  for (;;) {
    // The outcome and the blocks started are read together: once a pair is
    // settled, its count of blocks is final.
    const std::uint32_t word = state.Word.load(std::memory_order_acquire);
    for (const std::uint32_t started = word >> kBlockShift; shown < started; ++shown) {
      const std::uint64_t n = std::min<std::uint64_t>(left, std::uint64_t{kBlockSize});
      left -= n;
      done += static_cast<double>(n);
      report.SendProgressIfMoved(ReportItemProgress, done / size);
    }
    const auto outcome = static_cast<Outcome>(word & kOutcomeMask);
    if (outcome == Outcome::Stopped) {
      report.ThrowIfCanceled();
      // The readers stopped without a cancellation (one of them failed):
      // this thread reads the pair itself.
      state.Word.store(0, std::memory_order_relaxed);
      ReadHere(index);
      continue;
    }
    if (outcome != Outcome::Pending) return outcome;
    report.ThrowIfCanceled();
    // Rather than sleep until the readers get there, this thread reads the
    // next pair nobody has taken: a small one, or the one it waits for when
    // there is no reader at all. A big pair it leaves to the readers, so the
    // progress of the pair it waits for keeps moving.
    if (!ReadNextPair(threads_.empty() ? UINT64_MAX : std::uint64_t{kBlockSize})) {
      QORWaitWhileEqual(state.Word, word);
    }
  }
}

bool QORContentReader::ReadNextPair(std::uint64_t largest) {
  std::size_t index = nextPair_.load(std::memory_order_acquire);
  if (index >= pairs_.size() || pairs_[index].Master->Size() > largest ||
      !nextPair_.compare_exchange_strong(index, index + 1, std::memory_order_acq_rel)) {
    return false;
  }
  ReadHere(index);
  return true;
}

void QORContentReader::ReadHere(std::size_t index) {
  if (passReading_ == nullptr) passReading_ = std::make_unique<Reading>(*this);
  Settle(states_[index],
         ReadPair(pairs_[index], states_[index], passReading_->Master, passReading_->Mirror,
                  passReading_->MasterBlock.get(), passReading_->MirrorBlock.get()));
}
