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

bool QORFileFlush(QORFileHandle handle) { return fdatasync(handle) == 0; }
