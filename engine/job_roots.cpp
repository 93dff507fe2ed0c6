/*
 * Opens the job's master and mirror roots as directory handles in the shared job state and takes a
 * lock on each. Open goes in a fixed order: master opened and locked shared, then the mirror
 * opened, made first when a write job finds it missing and the master is open, then locked shared
 * or exclusive by use. Lock turns a lock held elsewhere into a refusal line that names the holding
 * process when known. The destructor drops the job's references to both handles and clears
 * MirrorRootMade.
 */
#include "engine/job_roots.h"

#include <memory>
#include <string>

#include "engine/job_state.h"
#include "fs/dir_handle.h"
#include "fs/file_access.h"
#include "fs/file_ops.h"
#include "fs/file_replace.h"
#include "fs/path.h"

namespace {

// A root as a handle, links followed (the user chose it); null when it cannot be opened.
std::shared_ptr<const QORDirHandle> OpenRoot(std::u16string_view path) {
  auto root = std::make_shared<QORDirHandle>();
  return root->Open(path) ? root : nullptr;
}

}  // namespace

QORJobRoots::~QORJobRoots() {
  // Only this object's part in the job state is reset, so the next job starts with null roots and
  // does not take the mirror root as made by itself.
  job_.MasterDirectory.reset();
  job_.MirrorDirectory.reset();
  job_.MirrorRootMade = false;
}

bool QORJobRoots::Lock(QORDirLock& lock, const QORDirHandle& root, QORDirLock::Access access,
                       std::u16string_view refusal, std::u16string_view path) {
  // Every outcome except InUse counts as success; with a holder the refusal reads, for example,
  // "Mirror directory is in use by another run (process 1234) - " followed by the path.
  if (lock.Take(root, access) != QORDirLock::Outcome::InUse)
    return true;  // taken, or none to be had
  std::u16string text(refusal);
  if (lock.Holder() != 0)
    text.append(u" (process ").append(QORDecimalText(lock.Holder())).append(u")");
  job_.Reporter.SendRefusal(text + u" - ", path);
  return false;
}

bool QORJobRoots::Open(Use use) {
  const QORJobOptions& options = job_.Options;
  job_.MasterDirectory = OpenRoot(options.MasterRoot);
  // A master that failed to open is not locked and the job goes on; its null handle is left for
  // the scan to report.
  if (job_.MasterDirectory != nullptr &&
      !Lock(masterLock_, *job_.MasterDirectory, QORDirLock::Access::Shared,
            u"Master directory is in use by another run", options.MasterRoot)) {
    return false;
  }
  job_.MirrorDirectory = OpenRoot(options.MirrorRoot);
  // Only a write job with an open master creates a missing mirror; a read job leaves it null.
  if (job_.MirrorDirectory == nullptr && use == Use::Write && job_.MasterDirectory != nullptr) {
    // The directories that lead to the root are made as the platform makes them.
    const std::u16string root = QORDelBackslash(options.MirrorRoot);
    QORForceDirs(QORDelBackslash(QORExtractPath(root)));
    // MirrorRootMade is true only when this call itself created the root directory.
    job_.MirrorRootMade = QORDirCreateNew(root, kQOROwnerAll);
    job_.MirrorDirectory = OpenRoot(options.MirrorRoot);
  }
  // A null mirror returns true without locking.
  return job_.MirrorDirectory == nullptr ||
         Lock(mirrorLock_, *job_.MirrorDirectory,
              use == Use::Write ? QORDirLock::Access::Exclusive : QORDirLock::Access::Shared,
              u"Mirror directory is in use by another run", options.MirrorRoot);
}
