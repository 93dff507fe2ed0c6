// Opens and reads the start of many files at once, each named by a directory
// handle and a single name, each opened as QORDirHandle::OpenFileForReading
// opens it: a regular file only (its type is looked at first, without opening
// it), never through a link, for non-blocking transfers, without updating its
// access time where the owner allows it.
//
// On Linux a batch goes through io_uring where the kernel offers it: the type
// checks of the whole batch, then its opens, its reads and its closes are one
// system call each, and the calls that wait on a disk or a server wait side by
// side. Where every call completes at once (files the page cache holds), the
// plain calls cost less than the ring: the reader times its batches and takes
// the faster way, trying the other again now and then. Where io_uring is
// missing or refused (containers often refuse it), and on other systems, the
// files are done one after another with plain calls. Both give the same
// results.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "fs/file_ops.h"

class QORDirHandle;
class QORReadRing;

struct QORBatchRead {
  // What to read: the first Count bytes of Name in Directory into Buffer.
  const QORDirHandle* Directory = nullptr;
  std::u16string_view Name;
  std::uint8_t* Buffer = nullptr;
  std::uint32_t Count = 0;
  // Leave the file open after the read, for the caller to read on from where
  // the read ended and to close (File).
  bool KeepOpen = false;

  // What came of it.
  bool Opened = false;     // false: not opened (Error tells why)
  std::int64_t Read = -1;  // the bytes read, fewer only at the file's end; -1 when reading failed
  int Error = 0;           // the system's code of the call that failed, or the program's own
                           // (platform/system_error.h) for an entry that is no regular file
  QORFileHandle File = kQORInvalidHandle;  // with KeepOpen, Opened and Read >= 0
};

class QORBatchReader {
 public:
  enum class Mode {
    Automatic,  // io_uring where the kernel allows it
    Plain,      // one call at a time
  };

  // capacity: the most files one batch holds; longer spans go in several.
  explicit QORBatchReader(std::uint32_t capacity, Mode mode = Mode::Automatic);
  ~QORBatchReader();
  QORBatchReader(const QORBatchReader&) = delete;
  QORBatchReader& operator=(const QORBatchReader&) = delete;

  // Whether batches can go through io_uring.
  bool Batched() const;
  // Opens and reads each entry of reads, filling in its results. Every file
  // opened is closed again unless the entry keeps it open.
  void Run(std::span<QORBatchRead> reads);

 private:
  // Which way the next batch goes; notes the time a batch took, per file.
  bool NextGoesThroughRing();
  void Timed(bool ring, double secondsPerFile);

  std::uint32_t capacity_;
  std::unique_ptr<QORReadRing> ring_;  // null: plain calls
  // Seconds per file of the recent batches of each way; negative: not yet timed.
  double ringCost_ = -1;
  double plainCost_ = -1;
  std::uint32_t batches_ = 0;
};

// One entry, with plain calls.
void QORReadOnePlain(QORBatchRead& read);
