// Reading a file back from the disk rather than from the system's memory of it.
#pragma once

#include "fs/file_ops.h"

// Waits until the file's data is on the disk, then asks the system to drop
// the file's cached pages, so that the next reads of it come from the disk.
// False when the data could not be written. Where a file system keeps files
// in memory only (tmpfs) or the system cannot drop pages, later reads still
// come from memory, and the result is true all the same.
bool QORFileFlushAndDropCache(QORFileHandle handle);
