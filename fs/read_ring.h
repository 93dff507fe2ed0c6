// The io_uring side of QORBatchReader (fs/batch_read.h), where the build and
// the kernel have it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

struct QORBatchRead;

class QORReadRing {
 public:
  virtual ~QORReadRing() = default;
  // Does what QORReadOnePlain does for each entry; at most the capacity the
  // ring was made with.
  virtual void Run(std::span<QORBatchRead> reads) = 0;
};

// A ring for batches of up to capacity files; null where there is none to be
// had (no io_uring in this build or this kernel, or the system refuses it).
std::unique_ptr<QORReadRing> QORMakeReadRing(std::uint32_t capacity);
