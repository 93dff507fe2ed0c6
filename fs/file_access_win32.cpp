// Windows has neither permission bits nor owners that a copy could carry:
// every entry shows all bits, setting them changes nothing, and copies belong
// to whoever makes them, with the access their folder passes on. The
// read-only, hidden and system attributes are not carried either.
#include <windows.h>

#include <string>

#include "fs/entry_win32.h"
#include "fs/file_access.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

bool QORFileStatusOf(QORFileHandle handle, QORFileStatus* status) {
  return handle != kQORInvalidHandle && QORStatusOf(reinterpret_cast<HANDLE>(handle), status);
}

bool QORPathStatus(std::u16string_view path, bool followLinks, QORFileStatus* status) {
  std::wstring native;
  if (!QORWin32Path(path, &native)) return false;
  const QORScopedHandle entry(followLinks ? CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                                                        kShareAll, nullptr, OPEN_EXISTING,
                                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                                          : QOROpenEntry(native, FILE_READ_ATTRIBUTES, kShareAll));
  return entry.Valid() && QORStatusOf(entry.Get(), status);
}

bool QORFileSetPermissions(QORFileHandle handle, std::uint32_t) {
  return handle != kQORInvalidHandle;
}

bool QORFileSetPermissionsWithSetId(QORFileHandle handle, std::uint32_t permissions) {
  return QORFileSetPermissions(handle, permissions);
}

bool QORFileSetOwner(QORFileHandle, std::uint32_t, std::uint32_t) { return false; }

bool QORSetPermissions(std::u16string_view path, std::uint32_t) {
  QORFileStatus status;
  return QORPathStatus(path, /*followLinks=*/false, &status) && status.Kind != QORFileKind::Link;
}

bool QORSetOwner(std::u16string_view, std::uint32_t, std::uint32_t) { return false; }

bool QORMayGiveAway() { return false; }

std::uint32_t QORNewEntryOwner() { return 0; }

std::uint32_t QORNewEntryGroup(const QORFileStatus&) { return 0; }

bool QORCreationMask(std::uint32_t* mask) {
  *mask = 0;
  return true;
}
