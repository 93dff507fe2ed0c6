#include <fcntl.h>

#include "fs/file_cache.h"
#include "fs/file_replace.h"

bool QORFileFlushAndDropCache(QORFileHandle handle) {
  // Only clean pages can be dropped: the flush comes first.
  if (!QORFileFlush(handle)) return false;
  posix_fadvise(handle, 0, 0, POSIX_FADV_DONTNEED);
  return true;
}
