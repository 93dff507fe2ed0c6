#include "fs/batch_read.h"

#include <algorithm>
#include <chrono>

#include "fs/dir_handle.h"
#include "fs/read_ring.h"
#include "platform/system_error.h"

void QORReadOnePlain(QORBatchRead& read) {
  read.Opened = false;
  read.Read = -1;
  read.Error = 0;
  read.File = kQORInvalidHandle;
  QORScopedFile file(read.Directory->OpenFileForReading(read.Name));
  if (!file.Valid()) {
    read.Error = QORLastErrorCode();
    return;
  }
  read.Opened = true;
  read.Read = QORFileRead(file.Get(), read.Buffer, read.Count);
  if (read.Read < 0) {
    read.Error = QORLastErrorCode();
    return;
  }
  if (read.KeepOpen) read.File = file.Release();
}

QORBatchReader::QORBatchReader(std::uint32_t capacity, Mode mode)
    : capacity_(std::max<std::uint32_t>(capacity, 1)),
      ring_(mode == Mode::Automatic ? QORMakeReadRing(capacity_) : nullptr) {}

QORBatchReader::~QORBatchReader() = default;

bool QORBatchReader::Batched() const { return ring_ != nullptr; }

void QORBatchReader::Run(std::span<QORBatchRead> reads) {
  while (!reads.empty()) {
    const std::size_t count = std::min<std::size_t>(reads.size(), capacity_);
    const std::span<QORBatchRead> batch = reads.first(count);
    const bool ring = NextGoesThroughRing();
    const auto start = std::chrono::steady_clock::now();
    if (ring) {
      ring_->Run(batch);
    } else {
      for (QORBatchRead& read : batch) QORReadOnePlain(read);
    }
    if (ring_ != nullptr) {
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      Timed(ring, took.count() / static_cast<double>(count));
    }
    reads = reads.subspan(count);
  }
}

bool QORBatchReader::NextGoesThroughRing() {
  if (ring_ == nullptr) return false;
  // Each way is timed first; then one batch in kRetryEvery goes the slower
  // way, as what the files cost changes (a cache warms, a tree moves on to
  // another disk).
  constexpr std::uint32_t kRetryEvery = 16;
  if (ringCost_ < 0) return true;
  if (plainCost_ < 0) return false;
  const bool ringFaster = ringCost_ <= plainCost_;
  return ++batches_ % kRetryEvery == 0 ? !ringFaster : ringFaster;
}

void QORBatchReader::Timed(bool ring, double secondsPerFile) {
  // The latest batch counts most, the earlier ones smooth out a stray one.
  double& cost = ring ? ringCost_ : plainCost_;
  cost = cost < 0 ? secondsPerFile : 0.5 * cost + 0.5 * secondsPerFile;
}
