// Keeps two runs of the program, in one process or in several, from working on
// one directory at once: a run that writes to a directory holds it alone, runs
// that only read it may share it. A lock goes with the process that holds it,
// so a run that is killed leaves nothing behind that could refuse the next one.
#pragma once

#include <cstdint>

#include "fs/file_ops.h"

class QORDirHandle;

class QORDirLock {
 public:
  enum class Access { Shared, Exclusive };
  enum class Outcome {
    Taken,
    InUse,        // another run holds the directory in a way that excludes this one
    Unavailable,  // the system cannot lock it; nothing is held
  };

  QORDirLock() = default;
  ~QORDirLock() { Release(); }
  QORDirLock(const QORDirLock&) = delete;
  QORDirLock& operator=(const QORDirLock&) = delete;

  // Locks the directory held by directory, without waiting; a lock already
  // held by this object is released first. Where the directory itself cannot
  // be locked (a network file system, a directory its owner may not read), a
  // lock file in the program's state folder, named after the directory's
  // identity on its device, stands for it.
  Outcome Take(const QORDirHandle& directory, Access access);
  // The process id of a run that holds the directory, after InUse; 0 when it
  // cannot be known.
  std::uint32_t Holder() const { return holder_; }
  void Release();

 private:
  QORFileHandle fd_ = kQORInvalidHandle;  // a descriptor, or a HANDLE on Windows
  std::uint32_t holder_ = 0;
};
