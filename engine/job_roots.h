// The two roots of a job, held open while it runs, and the locks that keep
// other runs away from them meanwhile, in this process or another: a job that
// writes to its mirror holds it alone, and no run writes to a directory that
// another run reads as its master or its mirror.
#pragma once

#include <string_view>

#include "fs/dir_lock.h"

struct QORJobState;

class QORJobRoots {
 public:
  enum class Use { Read, Write };

  explicit QORJobRoots(QORJobState& job) : job_(job) {}
  // Closes the roots and releases the locks.
  ~QORJobRoots();
  QORJobRoots(const QORJobRoots&) = delete;
  QORJobRoots& operator=(const QORJobRoots&) = delete;

  // Opens the roots of the job's options into its MasterDirectory and
  // MirrorDirectory and locks them: the master shared, the mirror alone for a
  // job that writes to it. A job that writes makes a mirror root that is not
  // there (and the directories that lead to it). False, after the refusal
  // line, when another run holds either in a way that excludes this job; a
  // root that cannot be opened stays null, for the scan to report.
  bool Open(Use use);

 private:
  // Locks one root; false after the refusal line.
  bool Lock(QORDirLock& lock, const QORDirHandle& root, QORDirLock::Access access,
            std::u16string_view refusal, std::u16string_view path);

  QORJobState& job_;
  QORDirLock masterLock_;
  QORDirLock mirrorLock_;
};
