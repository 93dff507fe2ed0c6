#include <windows.h>

#include <string>

#include "fs/entry_win32.h"
#include "fs/file_access.h"
#include "fs/file_replace.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE Native(QORFileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

QORFileHandle QORFileCreateNew(std::u16string_view path, std::uint32_t) {
  std::wstring native;
  if (!QORWin32Path(path, &native)) return kQORInvalidHandle;
  return reinterpret_cast<QORFileHandle>(
      CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool QORDirCreateNew(std::u16string_view path, std::uint32_t) {
  std::wstring native;
  return QORWin32Path(path, &native) && CreateDirectoryW(native.c_str(), nullptr);
}

bool QORFileReplace(std::u16string_view from, std::u16string_view to) {
  std::wstring nativeFrom;
  std::wstring nativeTo;
  if (!QORWin32Path(from, &nativeFrom) || !QORWin32Path(to, &nativeTo)) return false;
  const QORScopedHandle source(QOROpenEntry(nativeFrom, DELETE | FILE_READ_ATTRIBUTES, kShareAll));
  if (!source.Valid()) return false;
  // What is at to, looked at and let go again: a file held open cannot be replaced.
  DWORD existing = INVALID_FILE_ATTRIBUTES;
  {
    const QORScopedHandle dest(QOROpenEntry(nativeTo, FILE_READ_ATTRIBUTES, kShareAll));
    QORFileStatus status;
    if (dest.Valid() && QORStatusOf(dest.Get(), &status)) {
      if (status.Kind == QORFileKind::Directory) return false;  // never replaced
      existing = GetFileAttributesW(nativeTo.c_str());
    }
  }
  if (QORRenameOpen(source.Get(), nativeTo, /*replace=*/true)) return true;
  // A system that cannot replace a read-only file in the rename itself: the
  // mark goes first, and comes back if the rename is refused all the same.
  if (existing == INVALID_FILE_ATTRIBUTES || (existing & FILE_ATTRIBUTE_READONLY) == 0)
    return false;
  const auto setAttributes = [&nativeTo](DWORD attributes) {
    const QORScopedHandle dest(
        QOROpenEntry(nativeTo, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll));
    return dest.Valid() && QORSetAttributesOpen(dest.Get(), attributes);
  };
  if (!setAttributes(existing & ~DWORD{FILE_ATTRIBUTE_READONLY})) return false;
  if (QORRenameOpen(source.Get(), nativeTo, /*replace=*/true)) return true;
  setAttributes(existing);
  return false;
}

bool QORFileFlush(QORFileHandle handle) {
  return handle != kQORInvalidHandle && FlushFileBuffers(Native(handle));
}

void QORFileStartFlush(QORFileHandle) {}

std::int64_t QORFileCopyRange(QORFileHandle, QORFileHandle, std::int64_t, bool* unsupported) {
  *unsupported = true;  // no copy between two open handles inside the system
  return -1;
}

// Holes are not looked for here: every byte counts as data, and a sparse
// file is copied whole.
std::int64_t QORFileDataFrom(QORFileHandle, std::int64_t from) { return from; }

std::int64_t QORFileHoleFrom(QORFileHandle handle, std::int64_t) {
  LARGE_INTEGER size;
  return handle != kQORInvalidHandle && GetFileSizeEx(Native(handle), &size) ? size.QuadPart : -1;
}
