// Verified copies: a copy in place is read back from the disk and compared,
// byte for byte and in length, with its master.
#pragma once

#include <cstddef>
#include <memory>

#include "fs/file_ops.h"

enum class QORVerification {
  Same,
  Different,         // other bytes or another length: the copy is not the master's
  MasterUnreadable,  // the master could not be read again
  CopyUnreadable,    // the copy could not be flushed or read back
};

class QORCopyVerifier {
 public:
  QORCopyVerifier();
  ~QORCopyVerifier();
  QORCopyVerifier(const QORCopyVerifier&) = delete;
  QORCopyVerifier& operator=(const QORCopyVerifier&) = delete;

  // Flushes the copy (a handle open for reading), drops its pages from the
  // system's cache, then reads it back from its start and compares it with
  // master read from its start. Both handles' positions move. The buffers
  // are the object's: one object per thread.
  QORVerification Verify(QORFileHandle master, QORFileHandle copy);

 private:
  std::unique_ptr<std::byte[]> masterBlock_;
  std::unique_ptr<std::byte[]> copyBlock_;
};

#ifdef QOR_TEST_HOOKS
#include <functional>

// Test builds only: hook runs at the start of every Verify, before the copy is
// flushed, with the copy's handle, so that a test can change the copy between
// the copy and its read-back. An empty function removes it. Set it while no
// verification runs.
void QORSetVerifyTestHook(std::function<void(QORFileHandle copy)> hook);
#endif
