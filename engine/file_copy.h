// One file's copy: written under a temporary name beside its destination and
// put in place only when it is complete, and the moving of its bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fs/dir_handle.h"
#include "fs/file_access.h"
#include "fs/file_ops.h"

// A copy at least this long waits until its data is on the disk before it takes
// its name, so a power loss cannot leave it at full length with a missing
// tail; it is also given its length before its first block is written. Below
// this the wait costs more than the copy itself.
inline constexpr std::uint64_t kQORFlushFrom = 1048576;

// A copy is its owner's alone until it is complete.
inline constexpr std::uint32_t kQORPrivateCopy = 0600;

// Whether a copy of the master file may take the place of the entry name in
// the directory held by directory: nothing, or a regular file other than the
// master file itself (never a link, a directory or anything else). When not,
// the last error says why.
bool QORMayReplace(const QORDirHandle& directory, std::u16string_view name,
                   const QORFileStatus& master);

// True for a file with holes (fewer bytes on the disk than its length) that
// is copied as one: long enough to be given its length first and flushed
// before it takes its name. A shorter one is copied whole.
inline bool QORHasHoles(const QORFileStatus& file) {
  return file.Kind == QORFileKind::Regular && file.Size >= kQORFlushFrom &&
         file.AllocatedBytes < file.Size;
}

// The copy while it is written, in the directory where it is to take its
// name. Unless it was put in place, it is closed and deleted when it goes out
// of scope, so a cancelled or failed copy leaves nothing behind.
class QORTemporaryCopy {
 public:
  QORTemporaryCopy() = default;
  ~QORTemporaryCopy() { Discard(); }
  QORTemporaryCopy(QORTemporaryCopy&& other) noexcept;
  QORTemporaryCopy& operator=(QORTemporaryCopy&& other) noexcept;

  // A new file in the directory held by directory, with at most the
  // permission bits given: without a name where the file system allows it
  // (nobody can open it before it has its name, and nothing is left of it
  // should the run be killed), else under a fresh temporary name, its owner's
  // alone.
  bool Create(std::shared_ptr<const QORDirHandle> directory, std::uint32_t permissions);
  bool Unnamed() const { return file_.Valid() && name_.empty(); }
  QORFileHandle Get() const { return file_.Get(); }
  // Closes it and gives it the name name in its directory, replacing what is
  // there in one step; false when it could not (it is gone then).
  bool PutInPlace(std::u16string_view name);
  void Discard();

 private:
  // The copy with a temporary name: the rename over name.
  bool RenameInPlace(std::u16string_view name);

  QORScopedFile file_;
  std::shared_ptr<const QORDirHandle> directory_;
  std::u16string name_;  // its temporary name; empty when it has none
};

// How the moving of a file's bytes ended.
enum class QORTransferOutcome : std::uint8_t {
  Copied,
  Shrank,             // the source ends before the size it had: it changed since the scan
  ReadFailed,         // reading the source failed
  WriteFailed,        // writing the copy failed for that file alone (too big for the file system)
  DeviceWriteFailed,  // writing the copy failed as no later file would escape (full, I/O error)
  Stopped,            // the caller asked it to stop between two blocks
};

class QORByteMover {
 public:
  static constexpr std::int64_t kBlockSize = 1048576;

  QORByteMover();

  // Moves size bytes from source to dest, from their current positions, in
  // blocks of kBlockSize. beforeBlock() is called before each block and
  // returns false to stop. The bytes move inside the kernel where the file
  // systems allow it, else through a buffer of one block. A copy of
  // kQORFlushFrom bytes and more gets its length first; one that short is not
  // pre-sized: it is not flushed before it takes its name, and a length set
  // ahead of its data would survive a power loss as a file of full length
  // full of zeros, which "Size" takes for equal.
  //
  // A source with holes (holes: it has fewer blocks than bytes) keeps them:
  // only its data is moved, into a copy given its length first, so an 8 GiB
  // file of little data costs a copy of little data.
  template <typename BeforeBlock>
  QORTransferOutcome Move(QORFileHandle source, QORFileHandle dest, std::uint64_t size,
                          BeforeBlock&& beforeBlock, bool holes = false) {
    if ((size >= kQORFlushFrom || holes) && !Presize(dest, size)) return WriteFailure();
    for (std::uint64_t remaining = size; remaining > 0;) {
      if (!beforeBlock()) return QORTransferOutcome::Stopped;
      const auto n = static_cast<std::int64_t>(
          std::min<std::uint64_t>(remaining, static_cast<std::uint64_t>(kBlockSize)));
      const std::uint64_t wanted = size - remaining + static_cast<std::uint64_t>(n);
      const QORTransferOutcome outcome =
          holes ? MoveData(source, dest, static_cast<std::int64_t>(size - remaining), n, wanted)
                : MoveBlock(source, dest, n, wanted);
      if (outcome != QORTransferOutcome::Copied) return outcome;
      remaining -= static_cast<std::uint64_t>(n);
    }
    return QORTransferOutcome::Copied;
  }

 private:
  static bool Presize(QORFileHandle dest, std::uint64_t size);
  // The outcome of a write that failed, from what the system said.
  static QORTransferOutcome WriteFailure();
  // The data among the n bytes from offset, leaving the holes unwritten; both
  // files are positioned at offset + n afterwards.
  QORTransferOutcome MoveData(QORFileHandle source, QORFileHandle dest, std::int64_t offset,
                              std::int64_t n, std::uint64_t wanted);
  // n bytes of a source that should hold at least wanted.
  QORTransferOutcome MoveBlock(QORFileHandle source, QORFileHandle dest, std::int64_t n,
                               std::uint64_t wanted);

  std::unique_ptr<std::uint8_t[]> buffer_;  // made when first needed
  bool copyRange_ = true;                   // the kernel has copied for us so far
};
