#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdint>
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

namespace {

// The data of a file as the system allocated it, from `from` to the end of
// the file. Where the system cannot tell (no FSCTL_QUERY_ALLOCATED_RANGES),
// every byte counts as data.
class AllocatedRanges {
 public:
  explicit AllocatedRanges(QORFileHandle handle) : file_(Native(handle)) {
    LARGE_INTEGER size;
    if (handle != kQORInvalidHandle && GetFileSizeEx(file_, &size)) size_ = size.QuadPart;
  }

  std::int64_t Size() const { return size_; }

  // The first range of data at or after from, merged with those that follow
  // it without a gap: false when the system cannot tell, *start -1 when there
  // is none.
  bool MergedRange(std::int64_t from, std::int64_t* start, std::int64_t* end) const {
    *start = -1;
    for (std::int64_t at = from; at < size_;) {
      std::int64_t rangeStart = 0;
      std::int64_t rangeEnd = 0;
      if (!FirstRange(at, &rangeStart, &rangeEnd)) return false;
      if (rangeStart < 0 || (*start >= 0 && rangeStart > *end)) break;
      if (*start < 0) *start = rangeStart;
      *end = rangeEnd;
      at = rangeEnd;
    }
    return true;
  }

  // The first range of data at or after from, as the system gives it.
  bool FirstRange(std::int64_t from, std::int64_t* start, std::int64_t* end) const {
    FILE_ALLOCATED_RANGE_BUFFER asked;
    asked.FileOffset.QuadPart = from;
    asked.Length.QuadPart = size_ - from;
    FILE_ALLOCATED_RANGE_BUFFER found[16];
    DWORD returned = 0;
    // ERROR_MORE_DATA: more ranges than the buffer holds; the first is there.
    if (!DeviceIoControl(file_, FSCTL_QUERY_ALLOCATED_RANGES, &asked, sizeof asked, found,
                         sizeof found, &returned, nullptr) &&
        GetLastError() != ERROR_MORE_DATA) {
      return false;
    }
    if (returned < sizeof found[0]) {
      *start = -1;
      return true;
    }
    *start = std::max(found[0].FileOffset.QuadPart, from);
    *end = std::min(found[0].FileOffset.QuadPart + found[0].Length.QuadPart, size_);
    return true;
  }

 private:
  HANDLE file_;
  std::int64_t size_ = -1;
};

}  // namespace

std::int64_t QORFileDataFrom(QORFileHandle handle, std::int64_t from) {
  const AllocatedRanges ranges(handle);
  if (ranges.Size() < 0) return from;
  if (from >= ranges.Size()) return -1;
  std::int64_t start = 0;
  std::int64_t end = 0;
  if (!ranges.FirstRange(from, &start, &end)) return from;
  return start;
}

std::int64_t QORFileHoleFrom(QORFileHandle handle, std::int64_t from) {
  const AllocatedRanges ranges(handle);
  if (ranges.Size() < 0 || from >= ranges.Size()) return ranges.Size();
  std::int64_t start = 0;
  std::int64_t end = 0;
  if (!ranges.MergedRange(from, &start, &end)) return ranges.Size();
  return start < 0 || start > from ? from : end;
}

// A sparse file: what is never written takes no room.
bool QORFileAllowHoles(QORFileHandle handle) {
  FILE_SET_SPARSE_BUFFER sparse{TRUE};
  DWORD returned = 0;
  return handle != kQORInvalidHandle &&
         DeviceIoControl(Native(handle), FSCTL_SET_SPARSE, &sparse, sizeof sparse, nullptr, 0,
                         &returned, nullptr) != FALSE;
}
