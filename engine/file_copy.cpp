#include "engine/file_copy.h"

#include <algorithm>

#include "fs/file_access.h"
#include "fs/file_replace.h"
#include "fs/temp_name.h"

namespace {

// A copy is its owner's alone until it is complete.
constexpr std::uint32_t kPrivateFile = 0600;

// After a short read: the file now ends before what was asked for, so it was
// cut after the scan. Otherwise the read itself failed.
bool Shrank(QORFileHandle source, std::uint64_t wanted) {
  QORFileStatus now;
  return QORFileStatusOf(source, &now) && now.Size < wanted;
}

}  // namespace

QORTemporaryCopy::QORTemporaryCopy(QORTemporaryCopy&& other) noexcept
    : file_(std::move(other.file_)),
      path_(std::move(other.path_)),
      directory_(std::move(other.directory_)) {
  other.path_.clear();
  other.directory_.clear();
}

QORTemporaryCopy& QORTemporaryCopy::operator=(QORTemporaryCopy&& other) noexcept {
  if (this != &other) {
    Discard();
    file_ = std::move(other.file_);
    path_ = std::move(other.path_);
    directory_ = std::move(other.directory_);
    other.path_.clear();
    other.directory_.clear();
  }
  return *this;
}

bool QORTemporaryCopy::Create(std::u16string_view directory) {
  Discard();
  std::u16string path(directory);
  path.append(QORTemporaryName());
  file_ = QORScopedFile(QORFileCreateNew(path, kPrivateFile));
  if (file_.Valid()) path_ = std::move(path);  // only what was made here is deleted
  return file_.Valid();
}

bool QORTemporaryCopy::CreateUnnamed(const QORDirHandle& handle, std::u16string_view directory,
                                     std::uint32_t permissions) {
  Discard();
  file_ = QORScopedFile(handle.CreateUnnamedFile(permissions));
  if (file_.Valid()) {
    directory_.assign(directory);
    return true;
  }
  const std::u16string name = QORTemporaryName();
  file_ = QORScopedFile(handle.CreateNewFile(name, kPrivateFile));
  if (file_.Valid()) path_.assign(directory).append(name);  // only what was made here is deleted
  return file_.Valid();
}

bool QORTemporaryCopy::PutInPlace(const QORDirHandle& directory, std::u16string_view name,
                                  std::u16string_view dest) {
  if (directory_.empty()) return RenameInPlace(dest);
  if (directory.LinkUnnamed(file_.Get(), name)) return Placed();
  return NameThenRename(dest);
}

bool QORTemporaryCopy::PutInPlace(std::u16string_view dest) {
  if (directory_.empty()) return RenameInPlace(dest);
  if (QORFileLinkUnnamed(file_.Get(), dest)) return Placed();
  return NameThenRename(dest);
}

bool QORTemporaryCopy::Placed() {
  directory_.clear();
  file_.Close();
  return true;
}

bool QORTemporaryCopy::NameThenRename(std::u16string_view dest) {
  // Something is at dest (the file it replaces): a temporary name first,
  // then the rename over it, which replaces it in one step.
  std::u16string path = directory_ + QORTemporaryName();
  directory_.clear();
  if (!QORFileLinkUnnamed(file_.Get(), path)) {
    Discard();
    return false;
  }
  path_ = std::move(path);
  return RenameInPlace(dest);
}

bool QORTemporaryCopy::RenameInPlace(std::u16string_view dest) {
  file_.Close();
  const bool placed = !path_.empty() && QORFileReplace(path_, dest);
  if (placed) path_.clear();
  Discard();
  return placed;
}

void QORTemporaryCopy::Discard() {
  file_.Close();
  directory_.clear();
  if (!path_.empty()) QORFileDelete(path_);
  path_.clear();
}

bool QORMayReplace(std::u16string_view dest, const QORFileStatus& master) {
  QORFileStatus existing;
  if (!QORPathStatus(dest, /*followLinks=*/false, &existing)) return true;
  return existing.Kind == QORFileKind::Regular && !existing.SameFile(master);
}

QORByteMover::QORByteMover() = default;

bool QORByteMover::Presize(QORFileHandle dest, std::uint64_t size) {
  const auto length = static_cast<std::int64_t>(size);
  return QORFileSeek(dest, length) == length && QORFileSetEndOfFile(dest, length) &&
         QORFileSeek(dest, 0) == 0;
}

QORTransferOutcome QORByteMover::MoveData(QORFileHandle source, QORFileHandle dest,
                                          std::int64_t offset, std::int64_t n,
                                          std::uint64_t wanted) {
  const std::int64_t end = offset + n;
  for (std::int64_t at = offset; at < end;) {
    const std::int64_t data = QORFileDataFrom(source, at);
    if (data < 0 || data >= end) break;  // a hole to the end of the block
    const std::int64_t hole = std::min(std::max(QORFileHoleFrom(source, data), data + 1), end);
    if (QORFileSeek(source, data) != data) return QORTransferOutcome::ReadFailed;
    if (QORFileSeek(dest, data) != data) return QORTransferOutcome::WriteFailed;
    const QORTransferOutcome outcome =
        MoveBlock(source, dest, hole - data, static_cast<std::uint64_t>(hole));
    if (outcome != QORTransferOutcome::Copied) return outcome;
    at = hole;
  }
  // A source cut short since the scan is told as one read to its end would tell it.
  if (QORFileSeek(source, end) != end) return QORTransferOutcome::ReadFailed;
  if (QORFileSeek(dest, end) != end) return QORTransferOutcome::WriteFailed;
  QORFileStatus now;
  if (QORFileStatusOf(source, &now) && now.Size < wanted) return QORTransferOutcome::Shrank;
  return QORTransferOutcome::Copied;
}

QORTransferOutcome QORByteMover::MoveBlock(QORFileHandle source, QORFileHandle dest, std::int64_t n,
                                           std::uint64_t wanted) {
  std::int64_t moved = 0;
  if (copyRange_) {
    bool unsupported = false;
    const std::int64_t copied = QORFileCopyRange(source, dest, n, &unsupported);
    if (copied > 0) moved = copied;
    if (unsupported) copyRange_ = false;
  }
  // What the kernel did not copy, a read and a write move, and tell which of
  // the two failed, or that the source ends early.
  if (moved < n) {
    if (buffer_ == nullptr) buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize);
    const std::int64_t rest = n - moved;
    if (QORFileRead(source, buffer_.get(), rest) != rest) {
      return Shrank(source, wanted) ? QORTransferOutcome::Shrank : QORTransferOutcome::ReadFailed;
    }
    if (QORFileWrite(dest, buffer_.get(), rest) != rest) return QORTransferOutcome::WriteFailed;
  }
  return QORTransferOutcome::Copied;
}
