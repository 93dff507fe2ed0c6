// Copies the files of the copy pass ahead of it, on threads of their own: each
// copy is made in its destination's directory, reached from the mirror root
// without following a link, with its bytes, permission bits, owner and times,
// and waits there without a name (or under a temporary one) for the pass,
// which takes the copies in its own order, puts each in place and sends the
// reports it would have sent had it made the copy itself.
//
// A copier takes a file only once the pass has dealt with every directory
// before it, so the directories it needs exist; whatever is out of the
// ordinary (a directory missing or a link on the way, an entry in the
// destination's place that is no file, a destination directory the owner
// cannot write) it leaves to the pass. When the pass ends early (a full disk,
// a failed read, a cancellation), the copies not yet put in place are deleted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/file_copy.h"

struct QORJobState;
struct QORDirTreeItem;
class QORReporter;

class QORCopyAhead {
 public:
  // How a copier's work on one file ended.
  enum class Outcome : std::uint8_t {
    Pending,
    Prepared,           // the copy is complete under its temporary name
    LeftToPass,         // nothing done: the pass copies the file itself
    SourceNotOpened,    // "Error opening file - " + source
    Shrank,             // "Error reading file - " + source; the file fails alone
    ReadFailed,         // "Error reading file - " + source; the pass ends
    WriteFailed,        // "Error writing file - " + destination; the file fails alone
    DeviceWriteFailed,  // "Error writing file - " + destination; the pass ends
    Stopped,            // the copiers stopped before the file was settled
  };

  // The outcomes after which the pass ends: nothing after that file is wanted.
  static bool EndsPass(Outcome outcome) {
    return outcome == Outcome::ReadFailed || outcome == Outcome::DeviceWriteFailed;
  }

  struct File {
    const QORDirTreeItem* Item;
    std::uint32_t Position;  // in the sorted master items
  };

  // Starts `threads` copiers on files (the pass's files in its order).
  QORCopyAhead(const QORJobState& job, std::vector<File> files, bool carryOwner, int threads);
  // Stops the copiers, waits for them and deletes every copy not put in place.
  ~QORCopyAhead();
  QORCopyAhead(const QORCopyAhead&) = delete;
  QORCopyAhead& operator=(const QORCopyAhead&) = delete;

  // The pass has dealt with every item before position (the next directory
  // it has to make): files before it may be copied.
  void AllowUpTo(std::uint32_t position);
  // The pass made the mirror directory of the master directory item with
  // this index (kQORNoParent: the mirror root) itself, before it allows the
  // files in it: nothing else is in it.
  void DirectoryMade(std::uint32_t parent);
  // True when no copier has taken the file at index (in files): the pass
  // copies it itself. Files are taken in their order.
  bool TakeOver(std::size_t index);
  // Waits for a copier's outcome for the file at index while sending one item
  // progress fraction for each block as its copying starts. A cancellation
  // reaches the caller as reporter's QORUserCancel.
  Outcome Wait(std::size_t index, QORReporter& reporter);
  // The finished copy of the file at index (after Prepared).
  QORTemporaryCopy& Copy(std::size_t index);
  // The system's code of the failed open, read or write behind a failed
  // outcome of Wait (0 when none is known).
  int Error(std::size_t index) const;
  // The pass is done with the file at index, whoever copied it.
  void Release(std::size_t index);

 private:
  static constexpr std::size_t kDepth = 64;  // copies made ahead of the pass at most
  static constexpr std::uint32_t kOutcomeMask = 0xFF;
  static constexpr unsigned kBlockShift = 8;

  struct Slot {
    std::atomic<std::uint32_t> Word{0};  // blocks started << kBlockShift | outcome
    QORTemporaryCopy Copy;
    int Error = 0;  // the system's code of a failed transfer, set before its outcome
  };
  class Copier;

  bool MadeByPass(std::uint32_t parent) const;
  static std::size_t SlotOf(std::uint32_t parent) {
    return parent == 0xFFFFFFFFu ? 0 : std::size_t{parent} + 1;
  }
  void Run();
  // Copies on the pass's thread the next file nobody has taken, when it is
  // short and may be copied now; false when there is none.
  bool PrepareNextFile();
  void StopCopiers();
  // The next file this copier may take; files.size() when there is none left.
  std::size_t NextFile();
  bool ShouldStop() const;
  // Before each block of a copy: false when the copiers are to stop.
  bool BlockStarts(Slot& slot) const;
  void Signal();
  static void Settle(Slot& slot, Outcome outcome);

  const QORJobState& job_;
  const std::vector<File> files_;
  const bool carryOwner_;
  std::unique_ptr<Slot[]> slots_;  // kDepth of them, one per file in flight
  // Per master directory (and the root first): its mirror directory was made
  // by the pass. Written by the pass before AllowUpTo lets a copier at its
  // files; the root's may be written while a copier looks, and either answer
  // is safe there.
  std::unique_ptr<std::atomic<std::uint8_t>[]> made_;
  std::atomic<std::size_t> next_{0};       // the next file to be taken
  std::atomic<std::size_t> released_{0};   // files the pass is done with
  std::atomic<std::uint32_t> allowed_{0};  // positions before it may be copied
  std::atomic<std::uint32_t> signal_{0};   // bumped when the copiers may go on
  std::atomic<std::uint8_t> stop_{0};
  std::unique_ptr<Copier> passCopier_;  // the pass's own, made when it first copies
  std::vector<std::thread> threads_;
};
