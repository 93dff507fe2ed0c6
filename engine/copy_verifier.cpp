/*
 * Compares a copy file against a master byte for byte and reports whether they match or which side
 * could not be read. Both files are rewound and then read in matching 1 MiB blocks. The copy first
 * goes through QORFileFlushAndDropCache. The two buffers are allocated on the first Verify call
 * and reused by later calls on the same verifier. Test builds can install a hook that receives the
 * copy handle before each check.
 */
#include "engine/copy_verifier.h"

#include <cstring>

#include "fs/file_cache.h"

namespace {

// 1 << 20 = 1,048,576 bytes are read per call from each file.
constexpr std::int64_t kBlockSize = std::int64_t{1} << 20;

#ifdef QOR_TEST_HOOKS
std::function<void(QORFileHandle)>& VerifyTestHook() {
  static std::function<void(QORFileHandle)> hook;
  return hook;
}
#endif

}  // namespace

#ifdef QOR_TEST_HOOKS
void QORSetVerifyTestHook(std::function<void(QORFileHandle copy)> hook) {
  VerifyTestHook() = std::move(hook);
}
#endif

QORCopyVerifier::QORCopyVerifier() = default;
QORCopyVerifier::~QORCopyVerifier() = default;

QORVerification QORCopyVerifier::Verify(QORFileHandle master, QORFileHandle copy) {
#ifdef QOR_TEST_HOOKS
  if (VerifyTestHook()) VerifyTestHook()(copy);
#endif
  // The copy is checked before the master, so if both fail here the result is CopyUnreadable.
  if (!QORFileFlushAndDropCache(copy) || QORFileSeek(copy, 0) != 0) {
    return QORVerification::CopyUnreadable;
  }
  if (QORFileSeek(master, 0) != 0) return QORVerification::MasterUnreadable;
  // Both buffers are created together, so testing masterBlock_ alone is enough.
  if (!masterBlock_) {
    masterBlock_ = std::make_unique<std::byte[]>(kBlockSize);
    copyBlock_ = std::make_unique<std::byte[]>(kBlockSize);
  }
  for (;;) {
    // Reads fill the block but at the end of a file, so equal files give
    // equal counts block by block.
    const std::int64_t fromMaster = QORFileRead(master, masterBlock_.get(), kBlockSize);
    if (fromMaster < 0) return QORVerification::MasterUnreadable;
    const std::int64_t fromCopy = QORFileRead(copy, copyBlock_.get(), kBlockSize);
    if (fromCopy < 0) return QORVerification::CopyUnreadable;
    // A shorter copy shows up as a count mismatch: for example, a full 1,048,576-byte master block
    // against a 500,000-byte copy read returns Different.
    if (fromCopy != fromMaster || std::memcmp(masterBlock_.get(), copyBlock_.get(),
                                              static_cast<std::size_t>(fromCopy)) != 0) {
      return QORVerification::Different;
    }
    // Both files hit their end together after all earlier blocks matched, so even two empty files
    // give Same.
    if (fromCopy == 0) return QORVerification::Same;
  }
}
