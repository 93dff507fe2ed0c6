// Reads the pairs of files a binary comparison must compare ahead of the
// comparison pass, on threads of their own, and compares them block by block.
// The pass takes the outcomes pair by pair in its own order and sends the
// reports it would have sent had it read the files itself; reading ahead
// changes nothing the files or the reports show, only when the bytes are read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/dir_tree.h"
#include "engine/directory_chain.h"

class QORReporter;

class QORContentReader {
 public:
  struct Pair {
    const QORDirTreeItem* Master;
    const QORDirTreeItem* Mirror;
  };

  // How the reading of one pair ended.
  enum class Outcome : std::uint8_t {
    Pending,
    Equal,
    Different,        // a block differs
    MasterNotOpened,  // the master file cannot be opened
    MirrorNotOpened,  // the mirror file cannot be opened
    MasterShort,      // the master file gave fewer bytes than asked
    MirrorShort,      // the mirror file gave fewer bytes than asked
    Stopped,          // the readers were stopped before the pair was settled
  };

  // Starts `threads` readers on the pairs, in their order. Each pair's files
  // are the relative names of its items below masterRoot and mirrorRoot,
  // reached without following a link.
  QORContentReader(const QORDirTree& masterTree, const QORDirTree& mirrorTree,
                   QORDirectoryChain::Handle masterRoot, QORDirectoryChain::Handle mirrorRoot,
                   std::vector<Pair> pairs, const std::atomic<std::uint8_t>& cancelRequested,
                   int threads);
  // Stops the readers and waits for them; every file they opened is closed.
  ~QORContentReader();
  QORContentReader(const QORContentReader&) = delete;
  QORContentReader& operator=(const QORContentReader&) = delete;

  // Waits for the pair at index (the pairs are taken in their order) while
  // sending, through report, one item progress fraction for each block as its
  // reading starts, as the pass sends before it reads a block; gives the
  // outcome. A cancellation reaches the caller as report's QORUserCancel.
  Outcome Take(std::size_t index, QORReporter& report);
  // Why the pair Take gave an outcome for could not be opened or read: the
  // code of the failed call (QORErrorText tells it on the pass's thread); 0
  // for a file that ended before its size, or when nothing failed.
  int Error(std::size_t index) const {
    return states_[index].Error.load(std::memory_order_relaxed);
  }

  static constexpr std::int64_t kBlockSize = 1048576;
  // Pairs no longer than this are read in batches of up to kBatchPairs, as
  // many as fit one block.
  static constexpr std::uint64_t kSmallPair = 65536;
  static constexpr std::uint32_t kBatchPairs = 32;

 private:
  // Per pair: the blocks whose reading has started (high bits) and the
  // outcome (low byte), in one word, so the pass waits on one value.
  struct State {
    std::atomic<std::uint32_t> Word{0};
    // Stored before the outcome is settled, whose release publishes it.
    std::atomic<int> Error{0};
  };
  static constexpr std::uint32_t kOutcomeMask = 0xFF;
  static constexpr unsigned kBlockShift = 8;

  class Side;
  struct Reading;

  void Read();
  // Takes the next pair nobody has taken, with the small pairs that follow a
  // small one as far as a batch holds them: [first, end).
  std::pair<std::size_t, std::size_t> TakePairs();
  // Reads the small pairs [first, end) in one batch and settles each; false,
  // with the pairs not yet settled left so, when the readers stop first.
  bool ReadSmallPairs(std::size_t first, std::size_t end, Reading& reading);
  // Reads on the pass's thread the next pair nobody has taken, when it is no
  // longer than largest; false when there is none.
  bool ReadNextPair(std::uint64_t largest);
  // Reads the pair at index on the pass's thread.
  void ReadHere(std::size_t index);
  Outcome ReadPair(const Pair& pair, State& state, Side& master, Side& mirror,
                   std::uint8_t* masterBlock, std::uint8_t* mirrorBlock);
  bool ShouldStop() const;
  static void Settle(State& state, Outcome outcome);
  // The outcome of a failed open or read, with the code of the failed call
  // (or 0 for a read that fell short) kept for the pass.
  static Outcome Failure(State& state, Outcome outcome, int error);
  void StopTakingPairs();

  const QORDirTree& masterTree_;
  const QORDirTree& mirrorTree_;
  const std::vector<Pair> pairs_;
  std::unique_ptr<State[]> states_;
  const std::atomic<std::uint8_t>& cancelRequested_;
  const QORDirectoryChain::Handle masterRoot_;
  const QORDirectoryChain::Handle mirrorRoot_;
  std::atomic<std::size_t> nextPair_{0};  // the next pair a reader takes
  std::atomic<std::uint8_t> stop_{0};     // set by the destructor
  std::unique_ptr<Reading> passReading_;  // the pass's own, made when it first reads
  std::vector<std::thread> threads_;
};
