#include "engine/file_copy.h"

#include <algorithm>

#include "fs/file_access.h"
#include "fs/file_replace.h"
#include "fs/temp_name.h"
#include "platform/system_error.h"

namespace {

// After a short read: the file now ends before what was asked for, so it was
// cut after the scan. Otherwise the read itself failed.
bool Shrank(QORFileHandle source, std::uint64_t wanted) {
  QORFileStatus now;
  return QORFileStatusOf(source, &now) && now.Size < wanted;
}

}  // namespace

QORTemporaryCopy::QORTemporaryCopy(QORTemporaryCopy&& other) noexcept
    : file_(std::move(other.file_)),
      directory_(std::move(other.directory_)),
      name_(std::move(other.name_)) {
  other.name_.clear();
}

QORTemporaryCopy& QORTemporaryCopy::operator=(QORTemporaryCopy&& other) noexcept {
  if (this != &other) {
    Discard();
    file_ = std::move(other.file_);
    directory_ = std::move(other.directory_);
    name_ = std::move(other.name_);
    other.name_.clear();
  }
  return *this;
}

bool QORTemporaryCopy::Create(std::shared_ptr<const QORDirHandle> directory,
                              std::uint32_t permissions) {
  Discard();
  file_ = QORScopedFile(directory->CreateUnnamedFile(permissions));
  if (!file_.Valid()) {
    std::u16string name = QORTemporaryName();
    file_ = QORScopedFile(directory->CreateNewFile(name, kQORPrivateCopy));
    if (file_.Valid()) name_ = std::move(name);  // only what was made here is deleted
  }
  if (file_.Valid()) directory_ = std::move(directory);
  return file_.Valid();
}

bool QORTemporaryCopy::PutInPlace(std::u16string_view name) {
  if (!file_.Valid()) return false;
  if (!name_.empty()) return RenameInPlace(name);
  if (directory_->LinkUnnamed(file_.Get(), name)) {
    Discard();  // it has its name: nothing is left to delete
    return true;
  }
  // Something is at name (the file it replaces): a temporary name first,
  // then the rename over it, which replaces it in one step.
  std::u16string temporary = QORTemporaryName();
  if (!directory_->LinkUnnamed(file_.Get(), temporary)) {
    Discard();
    return false;
  }
  name_ = std::move(temporary);
  return RenameInPlace(name);
}

bool QORTemporaryCopy::RenameInPlace(std::u16string_view name) {
  file_.Close();
  const bool placed = directory_->Rename(name_, name);
  if (placed) name_.clear();
  Discard();
  return placed;
}

void QORTemporaryCopy::Discard() {
  file_.Close();
  if (!name_.empty()) directory_->RemoveFile(name_);
  name_.clear();
  directory_.reset();
}

bool QORMayReplace(const QORDirHandle& directory, std::u16string_view name,
                   const QORFileStatus& master) {
  QORFileStatus existing;
  if (!directory.EntryStatus(name, &existing)) return true;
  if (existing.Kind != QORFileKind::Regular) {
    QORRefuseKind(existing.Kind, QORFileKind::Regular);
    return false;
  }
  if (existing.SameFile(master)) {
    QORSetLastErrorCode(kQORErrorSameFile);
    return false;
  }
  return true;
}

QORByteMover::QORByteMover() = default;

bool QORByteMover::Presize(QORFileHandle dest, std::uint64_t size) {
  const auto length = static_cast<std::int64_t>(size);
  return QORFileSeek(dest, length) == length && QORFileSetEndOfFile(dest, length) &&
         QORFileSeek(dest, 0) == 0;
}

QORTransferOutcome QORByteMover::WriteFailure() {
  return QORLastFailureScope() == QORFailureScope::Device ? QORTransferOutcome::DeviceWriteFailed
                                                          : QORTransferOutcome::WriteFailed;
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
  return Shrank(source, wanted) ? QORTransferOutcome::Shrank : QORTransferOutcome::Copied;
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
    if (QORFileWrite(dest, buffer_.get(), rest) != rest) return WriteFailure();
  }
  return QORTransferOutcome::Copied;
}
