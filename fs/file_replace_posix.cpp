/*
 * POSIX versions of the create, replace, flush, hole and copy calls. Each one first converts the
 * path with QORNativePath and fails if that fails, then makes a single system call or runs one
 * loop. Creating a file fails on any existing entry or link. Hole queries use lseek where
 * SEEK_DATA and SEEK_HOLE are defined, and otherwise treat every byte as data.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fs/entry_posix.h"
#include "fs/file_replace.h"

QORFileHandle QORFileCreateNew(std::u16string_view path, std::uint32_t permissions) {
  std::string native;
  if (!QORNativePath(path, &native)) return kQORInvalidHandle;
  // O_EXCL with O_NOFOLLOW makes any existing name fail with EEXIST, a dangling link included. The
  // mask 0777 drops the set-ID and sticky bits, and the umask may narrow the rest.
  const int fd = open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      static_cast<mode_t>(permissions & 0777));
  return fd < 0 ? kQORInvalidHandle : fd;
}

bool QORDirCreateNew(std::u16string_view path, std::uint32_t permissions) {
  std::string native;
  return QORNativePath(path, &native) &&
         mkdir(native.c_str(), static_cast<mode_t>(permissions & 0777)) == 0;
}

bool QORFileReplace(std::u16string_view from, std::u16string_view to) {
  std::string nativeFrom;
  std::string nativeTo;
  if (!QORNativePath(from, &nativeFrom) || !QORNativePath(to, &nativeTo)) return false;
  // rename() itself refuses to put a file in a directory's place.
  return rename(nativeFrom.c_str(), nativeTo.c_str()) == 0;
}

// fdatasync waits for the data and for the metadata needed to read it back, but not for
// timestamps.
bool QORFileFlush(QORFileHandle handle) { return fdatasync(handle) == 0; }

void QORFileStartFlush(QORFileHandle handle) {
#ifdef SYNC_FILE_RANGE_WRITE
  // Offset 0 with length 0 covers the whole file; this only starts writeback and does not wait.
  sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)handle;
#endif
}

std::int64_t QORFileCopyRange(QORFileHandle from, QORFileHandle to, std::int64_t count,
                              bool* unsupported) {
#ifdef __linux__
  if (count <= 0) return 0;
  std::int64_t moved = 0;
  while (moved < count) {
    const ssize_t done =
        copy_file_range(from, nullptr, to, nullptr, static_cast<std::size_t>(count - moved), 0);
    if (done < 0) {
      if (errno == EINTR) continue;
      // Example: count 100, the first call moves 60 and the second fails, so 60 is returned as
      // success.
      if (moved > 0) return moved;  // the rest fails again and is told by read and write
      *unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                     errno == EBADF;
      return -1;
    }
    if (done == 0) break;  // the end of from
    moved += done;
  }
  return moved;
#else
  (void)from;
  (void)to;
  (void)count;
  *unsupported = true;
  return -1;
#endif
}

std::int64_t QORFileDataFrom(QORFileHandle handle, std::int64_t from) {
#ifdef SEEK_DATA
  const off_t data = lseek(handle, static_cast<off_t>(from), SEEK_DATA);
  if (data >= 0) return data;
  if (errno == ENXIO) return -1;  // nothing but a hole from here on
#endif
  // Without SEEK_DATA, or on an error other than ENXIO, from itself is taken as data.
  return from;
}

// A file given a length beyond its data holds a hole there on its own.
bool QORFileAllowHoles(QORFileHandle handle) { return handle >= 0; }

std::int64_t QORFileHoleFrom(QORFileHandle handle, std::int64_t from) {
#ifdef SEEK_HOLE
  const off_t hole = lseek(handle, static_cast<off_t>(from), SEEK_HOLE);
  if (hole >= 0) return hole;
#endif
  // Without SEEK_HOLE, or when it fails, the end of the file is the only hole.
  struct stat status {};
  return fstat(handle, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}
