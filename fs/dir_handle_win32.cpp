#include <windows.h>
#include <winternl.h>

#include <string>

#include "fs/dir_handle.h"
#include "fs/entry_win32.h"
#include "fs/path.h"
#include "platform/system_error.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE AsHandle(QORFileHandle handle) { return reinterpret_cast<HANDLE>(handle); }
QORFileHandle Portable(HANDLE handle) { return reinterpret_cast<QORFileHandle>(handle); }

std::wstring_view Wide(std::u16string_view name) {
  return {reinterpret_cast<const wchar_t*>(name.data()), name.size()};
}

// False with the reason as the last error when the entry is of another kind.
bool IsKind(HANDLE handle, QORFileKind kind, QORFileStatus* status) {
  if (!QORStatusOf(handle, status)) return false;
  if (status->Kind == kind) return true;
  QORRefuseKind(status->Kind, kind);
  return false;
}

}  // namespace

// Windows has no files without a name.
bool QORFileLinkUnnamed(QORFileHandle, std::u16string_view) { return false; }

bool QORDirHandle::Open(std::u16string_view path) {
  Close();
  std::wstring native;
  if (!QORWin32Path(path, &native)) return false;
  QORScopedHandle directory(
      CreateFileW(native.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                  kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  QORFileStatus status;
  if (!directory.Valid() || !IsKind(directory.Get(), QORFileKind::Directory, &status)) return false;
  fd_ = Portable(directory.Release());
  return true;
}

void QORDirHandle::Close() {
  if (fd_ != kQORInvalidHandle) CloseHandle(AsHandle(fd_));
  fd_ = kQORInvalidHandle;
}

// The entry is opened as itself (a link is not followed) and kept only when
// it is a regular file. A reparse point that is no link (a file kept in the
// cloud, a deduplicated one) is opened once more through its data, and kept
// only when that is still the same file.
QORFileHandle QORDirHandle::OpenFileForReading(std::u16string_view name,
                                               QORFileStatus* status) const {
  if (fd_ == kQORInvalidHandle) return kQORInvalidHandle;
  constexpr ULONG kOptions = FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY;
  QORScopedHandle file(QOROpenRelative(AsHandle(fd_), name, FILE_GENERIC_READ, FILE_SHARE_READ,
                                       FILE_OPEN, kOptions | FILE_OPEN_REPARSE_POINT));
  if (!file.Valid() || !IsKind(file.Get(), QORFileKind::Regular, status)) return kQORInvalidHandle;
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (GetFileInformationByHandleEx(file.Get(), FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    QORScopedHandle data(QOROpenRelative(AsHandle(fd_), name, FILE_GENERIC_READ, FILE_SHARE_READ,
                                         FILE_OPEN, kOptions));
    QORFileStatus dataStatus;
    if (!data.Valid() || !IsKind(data.Get(), QORFileKind::Regular, &dataStatus)) {
      return kQORInvalidHandle;
    }
    if (!dataStatus.SameFile(*status)) {
      QORSetLastErrorCode(kQORErrorChanged);
      return kQORInvalidHandle;
    }
    *status = dataStatus;
    return Portable(data.Release());
  }
  return Portable(file.Release());
}

QORFileHandle QORDirHandle::OpenFileForReading(std::u16string_view name) const {
  QORFileStatus status;
  return OpenFileForReading(name, &status);
}

bool QORDirHandle::EntryStatus(std::u16string_view name, QORFileStatus* status) const {
  if (fd_ == kQORInvalidHandle) return false;
  const QORScopedHandle entry(QOROpenRelative(AsHandle(fd_), name, FILE_READ_ATTRIBUTES, kShareAll,
                                              FILE_OPEN, FILE_OPEN_REPARSE_POINT));
  return entry.Valid() && QORStatusOf(entry.Get(), status);
}

bool QORDirHandle::Status(QORFileStatus* status) const {
  return fd_ != kQORInvalidHandle && QORStatusOf(AsHandle(fd_), status);
}

QORFileHandle QORDirHandle::CreateNewFile(std::u16string_view name, std::uint32_t) const {
  if (fd_ == kQORInvalidHandle) return kQORInvalidHandle;
  return Portable(QOROpenRelative(
      AsHandle(fd_), name, FILE_GENERIC_READ | FILE_GENERIC_WRITE, FILE_SHARE_READ, FILE_CREATE,
      FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, FILE_ATTRIBUTE_NORMAL));
}

QORFileHandle QORDirHandle::CreateUnnamedFile(std::uint32_t) const { return kQORInvalidHandle; }

bool QORDirHandle::LinkUnnamed(QORFileHandle, std::u16string_view) const { return false; }

// Opened as itself (a link is never followed) with what changing its
// attributes and times takes; kept only when it is a regular file or a
// directory.
QORFileHandle QORDirHandle::OpenEntry(std::u16string_view name, QORFileStatus* status) const {
  if (fd_ == kQORInvalidHandle) return kQORInvalidHandle;
  QORScopedHandle entry(QOROpenRelative(AsHandle(fd_), name,
                                        FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL,
                                        kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT));
  if (!entry.Valid() || !QORStatusOf(entry.Get(), status)) return kQORInvalidHandle;
  if (status->Kind != QORFileKind::Regular && status->Kind != QORFileKind::Directory) {
    QORRefuseKind(status->Kind, QORFileKind::Regular);
    return kQORInvalidHandle;
  }
  return Portable(entry.Release());
}

bool QORDirHandle::LinkFrom(const QORDirHandle& from, std::u16string_view fromName,
                            std::u16string_view name) const {
  if (fd_ == kQORInvalidHandle || from.fd_ == kQORInvalidHandle) return false;
  const QORScopedHandle file(QOROpenRelative(AsHandle(from.fd_), fromName, FILE_READ_ATTRIBUTES,
                                             kShareAll, FILE_OPEN,
                                             FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT));
  QORFileStatus status;
  return file.Valid() && IsKind(file.Get(), QORFileKind::Regular, &status) &&
         QORLinkOpenAt(file.Get(), AsHandle(fd_), Wide(name));
}

namespace {

// A name of the directory's that the system cannot open is one that is not there.
QORDirHandle::Reach ReachOfLastError() {
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
             ? QORDirHandle::Reach::Missing
             : QORDirHandle::Reach::Blocked;
}

}  // namespace

// Windows resolves no name of several directories below a handle while
// refusing every link on the way: the walk is the only way here.
bool QORKernelResolvesBelow() { return false; }

void QORForceWalkBelow(bool) {}

QORDirHandle::Reach QORDirHandle::OpenBelow(const QORDirHandle& parent,
                                            std::u16string_view relativeName) {
  Close();
  if (parent.fd_ == kQORInvalidHandle || relativeName.empty()) return Reach::Blocked;
  return WalkBelow(parent.fd_, relativeName);
}

// Each directory is opened as itself: a link or a junction on the way is
// opened as the link, and refused as one.
QORDirHandle::Reach QORDirHandle::WalkBelow(QORFileHandle parentFd,
                                            std::u16string_view relativeName) {
  constexpr ACCESS_MASK kAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
  QORScopedHandle current(INVALID_HANDLE_VALUE);
  do {
    const std::size_t separator = relativeName.find(kQORPathSeparator);
    const std::u16string_view name = relativeName.substr(0, separator);
    relativeName.remove_prefix(separator == std::u16string_view::npos ? relativeName.size()
                                                                      : separator + 1);
    if (name.empty() || name == u"." || name == u"..") return Reach::Blocked;
    QORScopedHandle next(QOROpenRelative(current.Valid() ? current.Get() : AsHandle(parentFd), name,
                                         kAccess, kShareAll, FILE_OPEN,
                                         FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT));
    if (!next.Valid()) return ReachOfLastError();
    QORFileStatus status;
    if (!IsKind(next.Get(), QORFileKind::Directory, &status)) return Reach::Blocked;
    current.Reset(next.Release());
  } while (!relativeName.empty());
  fd_ = Portable(current.Release());
  return Reach::Opened;
}

bool QORDirHandle::CreateDirectory(std::u16string_view name, std::uint32_t) const {
  if (fd_ == kQORInvalidHandle) return false;
  const QORScopedHandle made(QOROpenRelative(AsHandle(fd_), name, FILE_LIST_DIRECTORY, kShareAll,
                                             FILE_CREATE,
                                             FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT));
  return made.Valid();
}

bool QORDirHandle::Rename(std::u16string_view from, std::u16string_view to) const {
  if (fd_ == kQORInvalidHandle) return false;
  const QORScopedHandle entry(QOROpenRelative(AsHandle(fd_), from, DELETE | FILE_READ_ATTRIBUTES,
                                              kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT));
  return entry.Valid() && QORRenameOpenAt(entry.Get(), AsHandle(fd_), Wide(to), /*replace=*/true);
}

// A link is opened as itself, so the link goes and never what it leads to.
bool QORDirHandle::RemoveFile(std::u16string_view name) const {
  if (fd_ == kQORInvalidHandle) return false;
  const QORScopedHandle entry(QOROpenRelative(AsHandle(fd_), name,
                                              DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                              kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT));
  QORFileStatus status;
  return entry.Valid() && QORStatusOf(entry.Get(), &status) &&
         status.Kind != QORFileKind::Directory && QORDeleteOpen(entry.Get());
}

// A directory link or a junction is a link here, not a directory.
bool QORDirHandle::RemoveDirectory(std::u16string_view name) const {
  if (fd_ == kQORInvalidHandle) return false;
  const QORScopedHandle entry(
      QOROpenRelative(AsHandle(fd_), name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                      kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT));
  QORFileStatus status;
  return entry.Valid() && IsKind(entry.Get(), QORFileKind::Directory, &status) &&
         QORDeleteOpen(entry.Get());
}

bool QORDirHandle::ReadLink(std::u16string_view name, std::u16string* target) const {
  if (fd_ == kQORInvalidHandle) return false;
  const QORScopedHandle entry(QOROpenRelative(AsHandle(fd_), name, FILE_READ_ATTRIBUTES, kShareAll,
                                              FILE_OPEN, FILE_OPEN_REPARSE_POINT));
  return entry.Valid() && QORLinkTargetOf(entry.Get(), target);
}

// Not there yet: a link made below a handle needs its reparse data written
// through the handle of a new entry (docs/windows.md). Fails, making nothing.
bool QORDirHandle::CreateLink(std::u16string_view, std::u16string_view) const {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

bool QORDirHandle::SetLinkTime(std::u16string_view name, std::uint64_t fileTime) const {
  if (fd_ == kQORInvalidHandle) return false;
  const QORScopedHandle entry(QOROpenRelative(AsHandle(fd_), name,
                                              FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                              kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT));
  return entry.Valid() && QORSetTimesOpen(entry.Get(), fileTime);
}

// No owners to carry (fs/file_access_win32.cpp).
bool QORDirHandle::SetLinkOwner(std::u16string_view, std::uint32_t, std::uint32_t) const {
  return false;
}

bool QORDirHandle::SetPermissions(std::uint32_t permissions) const {
  return QORFileSetPermissions(fd_, permissions);
}

bool QORDirHandle::SetOwner(std::uint32_t owner, std::uint32_t group) const {
  return QORFileSetOwner(fd_, owner, group);
}
