#include "fs/file_cache.h"
#include "fs/file_replace.h"

// Windows drops no single file's cached pages on request: the data reaches
// the disk, and later reads may still come from memory.
bool QORFileFlushAndDropCache(QORFileHandle handle) { return QORFileFlush(handle); }
