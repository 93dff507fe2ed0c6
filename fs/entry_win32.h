// What the Windows file operations, the directory handle and the enumerator
// share: turning a wide path into one the system takes whole, the attribute
// bits of an entry, and opening names relative to a directory handle.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

struct QORFileStatus;

// The path as the system's calls take it: absolute ("." and ".." resolved by
// text, '/' read as '\', repeated and trailing separators dropped except a
// root's own), with the extended-length prefix (\\?\ or \\?\UNC\), so the
// length limit of ordinary paths does not apply and names are taken as they
// are, trailing dots and spaces included. A relative path is taken relative
// to the current directory (of its drive, for "C:name"). False when no call
// should take it: it is empty, holds a NUL, names the device namespace
// (\\.\) or has a component that is a device name (NUL, CON, COM1, ...).
bool QORWin32Path(std::u16string_view path, std::wstring* native);
// True for the names Windows gives its devices in every folder: CON, PRN,
// AUX, NUL, COM0-9, LPT0-9 (also with superscript digits), CONIN$ and CONOUT$,
// in any case, also with an extension or trailing spaces ("nul.txt").
bool QORIsDeviceName(std::u16string_view name);
// The current directory; that of a drive ("C:" gives "C:\work"). Empty when unknown.
std::u16string QORCurrentDirectory();
std::u16string QORDriveDirectory(char16_t drive);
// The native path in the kernel's own form (\??\C:\...), as renames take it.
std::wstring QORKernelPath(const std::wstring& native);

// True for a reparse point that stands for another name: a symbolic link or a
// junction (mount point). Other reparse points (cloud and deduplicated files)
// are the files and directories whose data they hold.
bool QORIsLinkReparse(DWORD attributes, DWORD reparseTag);
// The entry's attributes as this system gives them: a link is the
// reparse-point bit without the directory bit, whatever it points to; other
// reparse points lose the reparse-point bit.
std::uint32_t QORAttributesFromWin32(DWORD attributes, DWORD reparseTag);
// The reparse tag of the entry at native (never followed), 0 when it has none.
DWORD QORReparseTagAt(const std::wstring& native);

// The status of an open handle; its identity is the volume serial number and
// the file index. A link's size is the length of its target text.
bool QORStatusOf(HANDLE handle, QORFileStatus* status);
// The target text of the link open at handle: what a symbolic link was made
// with (a relative target stays relative), a junction's target without the
// kernel's prefix. False for anything else.
bool QORLinkTargetOf(HANDLE handle, std::u16string* target);
// Opens an existing entry by path without following a link at its last
// component (it opens the link itself); directories too. INVALID_HANDLE_VALUE
// when it cannot.
HANDLE QOROpenEntry(const std::wstring& native, DWORD access, DWORD share);
// Opens or creates name (one component) in the directory held by directory,
// without a path walk: NtCreateFile with the directory as its root.
// disposition and options are NtCreateFile's; with FILE_OPEN_REPARSE_POINT
// among the options, a link at name is opened itself, never followed. On
// failure GetLastError tells why (ERROR_FILE_NOT_FOUND for a missing name).
HANDLE QOROpenRelative(HANDLE directory, std::u16string_view name, ACCESS_MASK access, ULONG share,
                       ULONG disposition, ULONG options, ULONG attributes = 0);
// The same for a relative path of one or more components joined by '\',
// taken as it is: only for names the caller has made itself.
HANDLE QOROpenRelativePath(HANDLE directory, std::u16string_view relative, ACCESS_MASK access,
                           ULONG share, ULONG disposition, ULONG options, ULONG attributes = 0);

// Renames the entry open at handle (with DELETE access) to the native path
// destination in one step, replacing what is there when replace is set (a
// read-only file too, where the system can); false when it is refused.
bool QORRenameOpen(HANDLE handle, const std::wstring& destination, bool replace);
// The same to name, one component, in the directory held by directory.
bool QORRenameOpenAt(HANDLE handle, HANDLE directory, std::wstring_view name, bool replace);
// Gives the file open at handle a second name, name in the directory held by
// directory (a hard link); fails, changing nothing, when anything is there.
bool QORLinkOpenAt(HANDLE handle, HANDLE directory, std::wstring_view name);
// Deletes the entry open at handle (with DELETE, FILE_READ_ATTRIBUTES and
// FILE_WRITE_ATTRIBUTES access): a read-only one too, whose mark stays
// should the deletion be refused. Its name goes at once where the system
// allows, even while others hold it open.
bool QORDeleteOpen(HANDLE handle);
// Replaces the attribute bits of the entry open at handle (with
// FILE_WRITE_ATTRIBUTES access) by those of attributes a caller may set
// (read-only, hidden, system, archive, ...); 0 clears them all.
bool QORSetAttributesOpen(HANDLE handle, DWORD attributes);
// Sets the creation, last-access and last-write times of the entry open at handle.
bool QORSetTimesOpen(HANDLE handle, std::uint64_t fileTime);

// A Windows file time as the system's structure.
FILETIME QORFileTimeOf(std::uint64_t fileTime);
std::uint64_t QORFileTimeValue(const LARGE_INTEGER& time);

// Owns a Windows handle and closes it once.
class QORScopedHandle {
 public:
  explicit QORScopedHandle(HANDLE handle) : handle_(handle) {}
  ~QORScopedHandle() {
    if (Valid()) CloseHandle(handle_);
  }
  QORScopedHandle(const QORScopedHandle&) = delete;
  QORScopedHandle& operator=(const QORScopedHandle&) = delete;

  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Get() const { return handle_; }
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  // Closes the handle held, then holds handle.
  void Reset(HANDLE handle) {
    if (Valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};
