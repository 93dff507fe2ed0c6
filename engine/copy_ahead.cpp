#include "engine/copy_ahead.h"

#include <system_error>

#include "engine/dir_tree.h"
#include "engine/directory_chain.h"
#include "engine/entry_access.h"
#include "engine/job_state.h"
#include "engine/test_hooks.h"
#include "fs/entry_metadata.h"
#include "fs/file_replace.h"
#include "fs/path.h"
#include "platform/address_wait.h"
#include "platform/system_error.h"

// One copier's own tools: the relative names of the master items, its chains
// of directories on both sides, and its transfer buffer.
class QORCopyAhead::Copier {
 public:
  Copier(const QORCopyAhead& ahead, const QORJobState& job, bool carryOwner)
      : ahead_(ahead),
        spelling_(job.MirrorSpelling),
        masterTree_(job.MasterTree),
        names_(job.MasterTree),
        masterChain_(job.MasterDirectory),
        mirrorChain_(job.MirrorDirectory),
        carryOwner_(carryOwner),
        owner_(QORNewEntryOwner()),
        maskKnown_(QORCreationMask(&mask_)) {}

  // Makes the copy of file in slot, or leaves the file to the pass.
  template <typename BeforeBlock>
  Outcome Prepare(const File& file, Slot& slot, BeforeBlock&& beforeBlock) {
    const QORDirTreeItem& item = *file.Item;
    const std::u16string_view relativeName = names_.RelativeName(item);
    const std::u16string_view mirrorName = spelling_.MirrorName(relativeName, &spelled_);
    const std::size_t separator = mirrorName.rfind(kQORPathSeparator);
    const std::u16string_view mirrorDirectory = separator == std::u16string_view::npos
                                                    ? std::u16string_view()
                                                    : mirrorName.substr(0, separator);
    const std::u16string_view destName =
        separator == std::u16string_view::npos ? mirrorName : mirrorName.substr(separator + 1);
    QORTestPoint(QORTestStep::MirrorFileCreation, mirrorName);
    QORDirectoryChain::Handle directory;
    if (mirrorChain_.Find(mirrorDirectory, &directory) != QORDirectoryChain::Reach::Opened) {
      return Outcome::LeftToPass;
    }
    if (directory != directory_) {
      directory_ = directory;
      QORFileStatus status;
      if (!directory->Status(&status)) return Outcome::LeftToPass;
      newFileGroup_ = QORNewEntryGroup(status);
    }

    QORTestPoint(QORTestStep::MasterFileOpen, relativeName);
    QORFileStatus master;
    QORScopedFile source(OpenMasterFile(item, &master));
    if (!source.Valid()) {
      slot.Error = QORLastErrorCode();  // published with the outcome
      return Outcome::SourceNotOpened;
    }
    // Nothing but a file other than the master itself is replaced. In a
    // directory the pass made, nothing is there but what it put there.
    if (!ahead_.MadeByPass(item.Parent) && !QORMayReplace(*directory, destName, master)) {
      return Outcome::LeftToPass;
    }
    // A copy that needs another owner is its owner's alone until it has it;
    // one born without a name and with the master's owner and group gets its
    // bits at once: nobody can open it before it has its name.
    const bool giveAway = carryOwner_ && (master.Owner != owner_ || master.Group != newFileGroup_);
    if (!slot.Copy.Create(directory, giveAway ? 0600 : master.Permissions)) {
      return Outcome::LeftToPass;
    }

    const QORTransferOutcome moved =
        mover_.Move(source.Get(), slot.Copy.Get(), item.Size(),
                    std::forward<BeforeBlock>(beforeBlock), QORHasHoles(master));
    if (moved != QORTransferOutcome::Copied) {
      slot.Error = QORLastErrorCode();  // published with the outcome
      slot.Copy.Discard();
    }
    switch (moved) {
      case QORTransferOutcome::Copied:
        break;
      case QORTransferOutcome::Shrank:
        return Outcome::Shrank;
      case QORTransferOutcome::ReadFailed:
        return Outcome::ReadFailed;
      case QORTransferOutcome::WriteFailed:
        return Outcome::WriteFailed;
      case QORTransferOutcome::DeviceWriteFailed:
        return Outcome::DeviceWriteFailed;
      case QORTransferOutcome::Stopped:
        return Outcome::Stopped;
    }
    const bool bornRight =
        !giveAway && slot.Copy.Unnamed() && maskKnown_ && (master.Permissions & mask_) == 0;
    QORCarryAccess(slot.Copy.Get(), source.Get(), master, /*directory=*/false, carryOwner_,
                   {.Owner = !giveAway, .Bits = bornRight});
    source.Close();
    QORFileSetExactTime(slot.Copy.Get(), master.Modified);
    // The pass flushes a long copy before it takes its name; the disk can start now.
    if (item.Size() >= kQORFlushFrom) QORFileStartFlush(slot.Copy.Get());
    return Outcome::Prepared;
  }

 private:
  // The master file of item, opened through the master directory that holds
  // it, never through a link; -1 when it is no regular file (any more).
  QORFileHandle OpenMasterFile(const QORDirTreeItem& item, QORFileStatus* status) {
    if (!masterKnown_ || item.Parent != masterParent_) {
      masterKnown_ = true;
      masterParent_ = item.Parent;
      const std::u16string_view directory =
          item.Parent == kQORNoParent
              ? std::u16string_view()
              : masterTree_.RelativeName(masterTree_.Item(item.Parent), &name_);
      if (masterChain_.Find(directory, &masterDirectory_) != QORDirectoryChain::Reach::Opened) {
        masterDirectory_.reset();
        masterDirectoryError_ = QORLastErrorCode();
      }
    }
    if (masterDirectory_ == nullptr) {
      // Why the directory could not be reached, for each of its files.
      QORSetLastErrorCode(masterDirectoryError_);
      return kQORInvalidHandle;
    }
    return masterDirectory_->OpenFileForReading(masterTree_.Name(item), status);
  }

  const QORCopyAhead& ahead_;
  const QORMirrorSpelling& spelling_;
  const QORDirTree& masterTree_;
  QORNameBuilder names_;
  QORDirectoryChain masterChain_;
  QORDirectoryChain mirrorChain_;
  QORByteMover mover_;
  const bool carryOwner_;
  const std::uint32_t owner_;
  std::uint32_t mask_ = 0;  // the process's umask
  const bool maskKnown_;
  QORDirectoryChain::Handle masterDirectory_;  // of the last master file opened
  int masterDirectoryError_ = 0;                // why masterDirectory_ is null
  bool masterKnown_ = false;
  std::uint32_t masterParent_ = kQORNoParent;
  QORDirectoryChain::Handle directory_;  // the mirror directory of the last copy
  std::uint32_t newFileGroup_ = 0;       // of a file made in it
  std::u16string spelled_;
  std::u16string name_;
};

QORCopyAhead::QORCopyAhead(const QORJobState& job, std::vector<File> files, bool carryOwner,
                           int threads)
    : job_(job),
      files_(std::move(files)),
      carryOwner_(carryOwner),
      slots_(std::make_unique<Slot[]>(kDepth)),
      made_(std::make_unique<std::atomic<std::uint8_t>[]>(
          static_cast<std::size_t>(job.MasterTree.ItemCount) + 1)) {
  try {
    for (int t = 0; t < threads; ++t) threads_.emplace_back(&QORCopyAhead::Run, this);
  } catch (const std::system_error&) {
    // Fewer copiers, or none: the pass copies what no copier takes.
  }
}

QORCopyAhead::~QORCopyAhead() {
  StopCopiers();
  for (std::thread& thread : threads_) thread.join();
  const std::size_t taken = next_.load(std::memory_order_acquire);
  for (std::size_t f = released_.load(std::memory_order_acquire); f < taken; ++f) {
    slots_[f % kDepth].Copy.Discard();
  }
}

bool QORCopyAhead::ShouldStop() const {
  return stop_.load(std::memory_order_acquire) != 0 ||
         job_.CancelRequested.load(std::memory_order_acquire) != 0;
}

void QORCopyAhead::Signal() {
  signal_.fetch_add(1, std::memory_order_release);
  QORWakeAll(signal_);
}

bool QORCopyAhead::BlockStarts(Slot& slot) const {
  if (ShouldStop()) return false;
  // One more block under way: the pass may show it.
  slot.Word.fetch_add(std::uint32_t{1} << kBlockShift, std::memory_order_release);
  QORWakeAll(slot.Word);
  return true;
}

void QORCopyAhead::Settle(Slot& slot, Outcome outcome) {
  slot.Word.fetch_or(static_cast<std::uint32_t>(outcome), std::memory_order_release);
  QORWakeAll(slot.Word);
}

void QORCopyAhead::DirectoryMade(std::uint32_t parent) {
  made_[SlotOf(parent)].store(1, std::memory_order_relaxed);  // published by AllowUpTo
}

bool QORCopyAhead::MadeByPass(std::uint32_t parent) const {
  return made_[SlotOf(parent)].load(std::memory_order_relaxed) != 0;
}

void QORCopyAhead::AllowUpTo(std::uint32_t position) {
  if (position <= allowed_.load(std::memory_order_relaxed)) return;
  allowed_.store(position, std::memory_order_release);
  Signal();
}

bool QORCopyAhead::TakeOver(std::size_t index) {
  std::size_t expected = index;
  return next_.compare_exchange_strong(expected, index + 1, std::memory_order_acq_rel);
}

std::size_t QORCopyAhead::NextFile() {
  for (;;) {
    const std::uint32_t seen = signal_.load(std::memory_order_acquire);
    if (ShouldStop()) return files_.size();
    std::size_t index = next_.load(std::memory_order_acquire);
    if (index >= files_.size()) return files_.size();
    if (files_[index].Position < allowed_.load(std::memory_order_acquire) &&
        index < released_.load(std::memory_order_acquire) + kDepth) {
      if (next_.compare_exchange_weak(index, index + 1, std::memory_order_acq_rel)) return index;
      continue;
    }
    QORWaitWhileEqual(signal_, seen);
  }
}

void QORCopyAhead::Run() {
  try {
    Copier copier(*this, job_, carryOwner_);
    for (;;) {
      const std::size_t index = NextFile();
      if (index >= files_.size()) return;
      Slot& slot = slots_[index % kDepth];
      Outcome outcome = Outcome::LeftToPass;
      try {
        outcome = copier.Prepare(files_[index], slot, [this, &slot] { return BlockStarts(slot); });
      } catch (...) {
        slot.Copy.Discard();
        Settle(slot, Outcome::LeftToPass);
        return;  // the pass copies this file and those no copier takes
      }
      Settle(slot, outcome);
      if (outcome == Outcome::Stopped) return;
      if (EndsPass(outcome)) {
        StopCopiers();
        return;
      }
    }
  } catch (...) {
    // Without its tools a copier takes nothing; the pass copies the files.
  }
}

QORCopyAhead::Outcome QORCopyAhead::Wait(std::size_t index, QORReporter& reporter) {
  Slot& slot = slots_[index % kDepth];
  const std::uint64_t size = files_[index].Item->Size();
  std::uint64_t left = size;
  std::uint64_t done = 0;
  std::uint32_t shown = 0;  // blocks whose progress was sent
  for (;;) {
    // Once the outcome is there, the count of blocks beside it is final.
    const std::uint32_t word = slot.Word.load(std::memory_order_acquire);
    for (const std::uint32_t started = word >> kBlockShift; shown < started; ++shown) {
      const std::uint64_t n = std::min<std::uint64_t>(left, QORByteMover::kBlockSize);
      left -= n;
      done += n;
      reporter.SendItemBytesIfMoved(done, size);
    }
    const auto outcome = static_cast<Outcome>(word & kOutcomeMask);
    if (outcome == Outcome::Stopped) reporter.ThrowIfCanceled();
    if (outcome != Outcome::Pending) return outcome;
    reporter.ThrowIfCanceled();
    // Rather than sleep until a copier is done, this thread copies the next
    // small file nobody has taken; a long one it leaves to the copiers, so the
    // progress of the file it waits for keeps moving.
    if (!PrepareNextFile()) QORWaitWhileEqual(slot.Word, word);
  }
}

bool QORCopyAhead::PrepareNextFile() {
  std::size_t index = next_.load(std::memory_order_acquire);
  if (index >= files_.size() || files_[index].Item->Size() >= kQORFlushFrom ||
      files_[index].Position >= allowed_.load(std::memory_order_acquire) ||
      index >= released_.load(std::memory_order_acquire) + kDepth ||
      !next_.compare_exchange_strong(index, index + 1, std::memory_order_acq_rel)) {
    return false;
  }
  if (passCopier_ == nullptr) passCopier_ = std::make_unique<Copier>(*this, job_, carryOwner_);
  Slot& slot = slots_[index % kDepth];
  const Outcome outcome =
      passCopier_->Prepare(files_[index], slot, [this, &slot] { return BlockStarts(slot); });
  Settle(slot, outcome);
  if (EndsPass(outcome)) StopCopiers();
  return true;
}

void QORCopyAhead::StopCopiers() {
  // The pass ends at a failed file: nothing after it is wanted.
  stop_.store(1, std::memory_order_release);
  Signal();
}

QORTemporaryCopy& QORCopyAhead::Copy(std::size_t index) { return slots_[index % kDepth].Copy; }

void QORCopyAhead::Release(std::size_t index) {
  Slot& slot = slots_[index % kDepth];
  slot.Copy.Discard();
  slot.Word.store(0, std::memory_order_relaxed);
  slot.Error = 0;
  released_.store(index + 1, std::memory_order_release);
  // A copier that waits for room goes on once a quarter of the room is free.
  if ((index + 1) % (kDepth / 4) == 0) Signal();
}

int QORCopyAhead::Error(std::size_t index) const { return slots_[index % kDepth].Error; }
