/*
 * Carries out the portable file operations on Windows. Each converts its path with QORWin32Path,
 * and most open the entry as a handle, check its kind with QORStatusOf, then act through that same
 * handle, so the check and the change concern one entry. OpenEntryAt opens the entry itself for
 * deleting, attribute and time changes, while QORFileOpen and QORDirExists open with CreateFileW,
 * which follows links. Reads and writes share TransferAll. QORLastFailureScope reads GetLastError,
 * so it must run before another call replaces the thread's last error.
 */
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fs/entry_win32.h"
#include "fs/file_access.h"
#include "fs/file_ops.h"

namespace {

// Lets other openers read, write, delete or rename the entry while these handles are open, so a
// query does not fail on an entry someone else holds.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Largest single transfer; bigger requests are split.
constexpr std::int64_t kMaxTransfer = std::int64_t{1} << 30;

// QORFileHandle is as wide as a HANDLE, so the casts keep every value and INVALID_HANDLE_VALUE
// stays kQORInvalidHandle.
HANDLE Native(QORFileHandle handle) { return reinterpret_cast<HANDLE>(handle); }
QORFileHandle Portable(HANDLE handle) { return reinterpret_cast<QORFileHandle>(handle); }

// While it lives, a drive without a medium fails a query instead of asking the
// user to insert one. Per thread, so no other thread's dialogs change.
class CriticalErrorGuard {
 public:
  // The former mode is saved in previous_ and put back by the destructor, so nested guards each
  // restore what was there before them.
  CriticalErrorGuard() { SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_); }
  ~CriticalErrorGuard() { SetThreadErrorMode(previous_, nullptr); }
  CriticalErrorGuard(const CriticalErrorGuard&) = delete;
  CriticalErrorGuard& operator=(const CriticalErrorGuard&) = delete;

 private:
  DWORD previous_ = 0;
};

std::uint32_t AttributesAt(const std::wstring& native) {
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return kQORInvalidAttributes;
  // The reparse tag is read only when the reparse-point bit is set, otherwise 0, and both are
  // handed to QORAttributesFromWin32.
  const DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? QORReparseTagAt(native) : 0;
  return QORAttributesFromWin32(attributes, tag);
}

// Keeps handle when it holds a regular file; otherwise closes it.
HANDLE KeepIfRegular(HANDLE handle) {
  QORFileStatus status;
  // An invalid handle passes straight through, so a CreateFileW result can be wrapped directly; a
  // handle whose status cannot be read counts as not regular and is closed.
  if (handle != INVALID_HANDLE_VALUE &&
      !(QORStatusOf(handle, &status) && status.Kind == QORFileKind::Regular)) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// The entry itself at path, open for changing or deleting it.
HANDLE OpenEntryAt(std::u16string_view path, DWORD access) {
  std::wstring native;
  if (!QORWin32Path(path, &native)) return INVALID_HANDLE_VALUE;
  return QOROpenEntry(native, access, kShareAll);
}

bool IsKind(HANDLE handle, QORFileKind kind) {
  QORFileStatus status;
  return QORStatusOf(handle, &status) && status.Kind == kind;
}

// Deletes the entry at path when it is not a directory (links to directories
// and junctions are links), or with directory only a directory.
bool DeleteEntry(std::u16string_view path, bool directory) {
  // The kind check and the deletion use this one handle, so an entry swapped in between is not
  // deleted unchecked.
  const QORScopedHandle entry(
      OpenEntryAt(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES));
  if (!entry.Valid()) return false;
  QORFileStatus status;
  // E.g. QORFileDelete on a directory sees Kind Directory with directory false and fails; a link
  // to a directory has Kind Link, so only QORFileDelete removes it.
  if (!QORStatusOf(entry.Get(), &status) || (status.Kind == QORFileKind::Directory) != directory) {
    return false;
  }
  return QORDeleteOpen(entry.Get());
}

template <typename Transfer>
std::int64_t TransferAll(QORFileHandle handle, std::int64_t count, Transfer transfer) {
  // A failed call is not retried: bytes already moved are reported, and -1 only when nothing
  // moved.
  if (count < 0 || handle == kQORInvalidHandle) return -1;
  std::int64_t moved = 0;
  while (moved < count) {
    // Each chunk is at most 2^30 bytes and so fits a DWORD; e.g. 3 GiB moves in three calls of 1
    // GiB.
    const auto chunk = static_cast<DWORD>(std::min(count - moved, kMaxTransfer));
    DWORD done = 0;
    if (!transfer(moved, chunk, &done)) return moved > 0 ? moved : -1;
    // A write that moves zero bytes also ends the loop, giving the count so far.
    if (done == 0) break;  // end of file
    moved += done;
  }
  return moved;
}

}  // namespace

QORFileHandle QORFileCreate(std::u16string_view path) {
  std::wstring native;
  if (!QORWin32Path(path, &native)) return kQORInvalidHandle;
  constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
  // CREATE_NEW fails whenever the name is taken, a link included, so this call only ever makes a
  // fresh file; while open, others may only read it.
  const HANDLE fresh = CreateFileW(native.c_str(), kAccess, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (fresh != INVALID_HANDLE_VALUE) return Portable(fresh);
  // Any other failure, such as a missing folder, ends here; only a taken name goes on to the
  // truncating step.
  if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
    return kQORInvalidHandle;
  }
  // Only a regular file is truncated, and never through a link.
  const HANDLE existing =
      KeepIfRegular(CreateFileW(native.c_str(), kAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (existing == INVALID_HANDLE_VALUE) return kQORInvalidHandle;
  // The length is cut to zero only after KeepIfRegular accepted the handle, so a non-regular entry
  // is never truncated.
  FILE_END_OF_FILE_INFO empty{};
  if (!SetFileInformationByHandle(existing, FileEndOfFileInfo, &empty, sizeof empty)) {
    CloseHandle(existing);
    return kQORInvalidHandle;
  }
  return Portable(existing);
}

QORFileHandle QORFileOpen(std::u16string_view path, bool forWrite) {
  std::wstring native;
  if (!QORWin32Path(path, &native)) return kQORInvalidHandle;
  if (forWrite) {
    const std::uint32_t attributes = QORGetAttr(path);
    if (attributes == kQORInvalidAttributes) return kQORInvalidHandle;
    if ((attributes & kQORAttrProtected) != 0 && !QORSetAttr(path, 0)) return kQORInvalidHandle;
  }
  // Links are followed; a directory cannot be opened without backup semantics.
  const DWORD access = forWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  // KeepIfRegular closes whatever the name or followed link leads to unless it is a regular file;
  // sharing only reading makes the open fail while another handle has the file open for writing.
  return Portable(KeepIfRegular(CreateFileW(native.c_str(), access, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

bool QORFileDelete(std::u16string_view path) { return DeleteEntry(path, /*directory=*/false); }

bool QORDirRemove(std::u16string_view path) { return DeleteEntry(path, /*directory=*/true); }

bool QORDirCreate(std::u16string_view path) {
  std::wstring native;
  return QORWin32Path(path, &native) && CreateDirectoryW(native.c_str(), nullptr);
}

// A path that cannot be converted gives kQORInvalidAttributes, the same as a missing entry.
std::uint32_t QORGetAttr(std::u16string_view path) {
  std::wstring native;
  return QORWin32Path(path, &native) ? AttributesAt(native) : kQORInvalidAttributes;
}

bool QORSetAttr(std::u16string_view path, std::uint32_t attributes) {
  // Kind check and attribute change go through one handle on the entry itself.
  const QORScopedHandle entry(OpenEntryAt(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES));
  if (!entry.Valid()) return false;
  QORFileStatus status;
  if (!QORStatusOf(entry.Get(), &status)) return false;
  if (status.Kind == QORFileKind::Link) return true;  // never changed, nor what it points to
  return QORSetAttributesOpen(entry.Get(), attributes);
}

bool QORFileExists(std::u16string_view path) {
  const CriticalErrorGuard guard;
  const std::uint32_t attributes = QORGetAttr(path);
  return attributes != kQORInvalidAttributes && (attributes & kQORAttrDirectory) == 0;
}

bool QORDirExists(std::u16string_view path) {
  const CriticalErrorGuard guard;
  std::wstring native;
  if (!QORWin32Path(path, &native)) return false;
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // An entry that is no reparse point is answered from its attribute bits alone; only a reparse
  // point needs the open below.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  // A link counts as what it leads to.
  const QORScopedHandle target(CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // Backup semantics let CreateFileW open a directory, and without FILE_FLAG_OPEN_REPARSE_POINT it
  // follows the link, so the status is the final target's; a dangling link fails the open and
  // counts as no directory.
  return target.Valid() && IsKind(target.Get(), QORFileKind::Directory);
}

bool QORReadLink(std::u16string_view path, std::u16string* target) {
  const QORScopedHandle entry(OpenEntryAt(path, FILE_READ_ATTRIBUTES));
  std::u16string text;
  // target is assigned only on success, so a failure leaves the caller's string as it was.
  if (!entry.Valid() || !QORLinkTargetOf(entry.Get(), &text)) return false;
  *target = std::move(text);
  return true;
}

bool QORCreateLink(std::u16string_view target, std::u16string_view path) {
  std::wstring native;
  // An empty target, or one with an embedded NUL, is refused: the target is handed on as a
  // NUL-terminated string and would be cut short.
  if (target.empty() || target.find(u'\0') != std::u16string_view::npos ||
      !QORWin32Path(path, &native)) {
    return false;
  }
  // A link to a directory must say so when it is made: look where the target
  // leads from the link's folder (a target that is not there yet makes a
  // link to a file).
  std::u16string folder(native.begin(),
                        native.begin() + static_cast<std::ptrdiff_t>(native.rfind(L'\\') + 1));
  // "C:\data" or "\\server\share" is taken as it stands; "sub\f" becomes the link's folder plus
  // "sub\f". When the link path holds no backslash, rfind gives npos, npos + 1 is 0, and the
  // folder is empty, so the target is looked up as written.
  const bool absolute = (target.size() > 1 && target[1] == u':') || target.starts_with(u"\\\\");
  std::wstring resolved;
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so the second test is
  // what rejects a target that is not there.
  const bool toDirectory =
      QORWin32Path(absolute ? std::u16string(target) : folder + std::u16string(target),
                   &resolved) &&
      (GetFileAttributesW(resolved.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      GetFileAttributesW(resolved.c_str()) != INVALID_FILE_ATTRIBUTES;
  // Each UTF-16 code unit is copied into the wide string, which on Windows is UTF-16 too, so the
  // text is kept exactly.
  const std::wstring text(target.begin(), target.end());
  const DWORD kind = toDirectory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  // The unprivileged flag lets links be made without elevation where the system allows it; a
  // system that does not know the flag answers ERROR_INVALID_PARAMETER, and the call is repeated
  // without it.
  if (!CreateSymbolicLinkW(native.c_str(), text.c_str(),
                           kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      !(GetLastError() == ERROR_INVALID_PARAMETER &&
        CreateSymbolicLinkW(native.c_str(), text.c_str(), kind))) {
    return false;
  }
  // Only a link that is there counts: some systems report success and make nothing.
  const QORScopedHandle made(QOROpenEntry(native, FILE_READ_ATTRIBUTES, kShareAll));
  return made.Valid() && IsKind(made.Get(), QORFileKind::Link);
}

bool QORReplaceLink(std::u16string_view from, std::u16string_view to) {
  std::wstring nativeTo;
  // The source stays open with DELETE access, so it can be renamed through this handle once both
  // ends are checked to be links.
  const QORScopedHandle source(OpenEntryAt(from, DELETE | FILE_READ_ATTRIBUTES));
  if (!source.Valid() || !IsKind(source.Get(), QORFileKind::Link) || !QORWin32Path(to, &nativeTo)) {
    return false;
  }
  {
    // Only checked here, in its own scope, so this handle on the destination is closed before the
    // rename needs the name.
    const QORScopedHandle dest(QOROpenEntry(nativeTo, FILE_READ_ATTRIBUTES, kShareAll));
    if (!dest.Valid() || !IsKind(dest.Get(), QORFileKind::Link)) return false;
  }
  if (QORRenameOpen(source.Get(), nativeTo, /*replace=*/true)) return true;
  // A link to a directory is a directory entry, which no rename replaces:
  // the old link goes first (its name is free once its handle is closed).
  {
    const QORScopedHandle dest(
        QOROpenEntry(nativeTo, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll));
    if (!dest.Valid() || !IsKind(dest.Get(), QORFileKind::Link) || !QORDeleteOpen(dest.Get())) {
      return false;
    }
  }
  // With the old link gone, the rename must not replace anything, so an entry that takes the name
  // meanwhile makes it fail rather than be overwritten.
  return QORRenameOpen(source.Get(), nativeTo, /*replace=*/false);
}

bool QORSetLinkTime(std::u16string_view path, std::uint64_t fileTime) {
  const QORScopedHandle entry(OpenEntryAt(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES));
  // Only a link is accepted; a file or directory at path is left untouched and the call fails.
  return entry.Valid() && IsKind(entry.Get(), QORFileKind::Link) &&
         QORSetTimesOpen(entry.Get(), fileTime);
}

bool QORCopyLinkOwner(std::u16string_view, std::u16string_view) {
  return true;  // owners are not carried here
}

std::int64_t QORFileRead(QORFileHandle handle, void* buffer, std::int64_t count) {
  auto* bytes = static_cast<char*>(buffer);
  return TransferAll(handle, count, [&](std::int64_t offset, DWORD chunk, DWORD* done) {
    return ReadFile(Native(handle), bytes + offset, chunk, done, nullptr) != FALSE;
  });
}

std::int64_t QORFileWrite(QORFileHandle handle, const void* buffer, std::int64_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  return TransferAll(handle, count, [&](std::int64_t offset, DWORD chunk, DWORD* done) {
    return WriteFile(Native(handle), bytes + offset, chunk, done, nullptr) != FALSE;
  });
}

std::int64_t QORFileSeek(QORFileHandle handle, std::int64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  // A negative offset is refused before the call, so the result is the requested offset or -1.
  if (handle == kQORInvalidHandle || offset < 0 ||
      !SetFilePointerEx(Native(handle), distance, &position, FILE_BEGIN)) {
    return -1;
  }
  return position.QuadPart;
}

std::int64_t QORFileSeekEnd(QORFileHandle handle) {
  // Moving zero bytes from the end makes the new position the file's length.
  LARGE_INTEGER distance{};
  LARGE_INTEGER position;
  if (handle == kQORInvalidHandle ||
      !SetFilePointerEx(Native(handle), distance, &position, FILE_END)) {
    return -1;
  }
  return position.QuadPart;
}

bool QORFileSetEndOfFile(QORFileHandle handle) {
  // SetEndOfFile cuts or extends the file at the handle's current position, so no position query
  // is needed.
  return handle != kQORInvalidHandle && SetEndOfFile(Native(handle));
}

bool QORFileSetEndOfFile(QORFileHandle handle, std::int64_t currentPosition) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = currentPosition;
  // The given position becomes the end of file directly, without moving the file pointer.
  return handle != kQORInvalidHandle && currentPosition >= 0 &&
         SetFileInformationByHandle(Native(handle), FileEndOfFileInfo, &end, sizeof end);
}

bool QORFileSetTime(QORFileHandle handle, std::uint64_t fileTime) {
  return handle != kQORInvalidHandle && QORSetTimesOpen(Native(handle), fileTime);
}

void QORFileClose(QORFileHandle handle) {
  // INVALID_HANDLE_VALUE is also the process itself to CloseHandle.
  if (handle != kQORInvalidHandle) CloseHandle(Native(handle));
}

QORFailureScope QORLastFailureScope() {
  constexpr DWORD kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, not in MinGW's headers
  // Only failures of the disk, drive or share as a whole count as Device; every other code, 0
  // included, counts as Entry.
  switch (GetLastError()) {
    case kDiskQuotaExceeded:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_WRITE_PROTECT:
    // ERROR_NOT_READY is a drive without a medium, and ERROR_NETNAME_DELETED a network share that
    // is no longer there.
    case ERROR_NOT_READY:
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NETNAME_DELETED:
      return QORFailureScope::Device;
    default:
      return QORFailureScope::Entry;
  }
}
