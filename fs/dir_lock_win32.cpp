// A directory itself cannot be locked on Windows: a lock file in the state
// folder, named after the directory's volume serial number and file index,
// stands for it. LockFileEx locks go with the handle, so a run that is killed
// releases its lock with the handle the system closes.
#include <windows.h>

#include <string>

#include "fs/dir_handle.h"
#include "fs/dir_lock.h"
#include "fs/entry_win32.h"
#include "fs/file_access.h"
#include "fs/private_folder.h"
#include "platform/state_folder.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenLockFile(const QORDirHandle& directory) {
  QORFileStatus status;
  const std::u16string state = QORStateFolder();
  if (state.empty() || !directory.Status(&status)) return INVALID_HANDLE_VALUE;
  const std::u16string folder = state + u"locks";  // the state folder ends in a separator
  std::u16string why;
  if (!QORMakePrivateFolders(folder, why)) return INVALID_HANDLE_VALUE;
  const std::string name =
      std::to_string(status.Device) + "-" + std::to_string(status.Inode) + ".lock";
  std::wstring native;
  if (!QORWin32Path(folder + u"\\" + std::u16string(name.begin(), name.end()), &native)) {
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

QORDirLock::Outcome QORDirLock::Take(const QORDirHandle& directory, Access access) {
  Release();
  holder_ = 0;  // LockFileEx does not tell who holds a lock
  if (!directory.Valid()) return Outcome::Unavailable;
  QORScopedHandle file(OpenLockFile(directory));
  if (!file.Valid()) return Outcome::Unavailable;
  OVERLAPPED whole{};
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (access == Access::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(file.Get(), flags, 0, 1, 0, &whole)) {
    fd_ = reinterpret_cast<QORFileHandle>(file.Release());
    return Outcome::Taken;
  }
  return GetLastError() == ERROR_LOCK_VIOLATION ? Outcome::InUse : Outcome::Unavailable;
}

void QORDirLock::Release() {
  // The lock goes with the handle.
  if (fd_ != kQORInvalidHandle) CloseHandle(reinterpret_cast<HANDLE>(fd_));
  fd_ = kQORInvalidHandle;
}
