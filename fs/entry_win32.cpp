/*
 * Turns user paths into extended-length Win32 paths and runs entry operations on open handles.
 * QORWin32Path sorts a path into one of four forms: literal, UNC, drive-absolute, or
 * drive-relative/rooted/relative. The last kinds recurse through QORDriveDirectory or
 * QORCurrentDirectory until an absolute form reaches AppendComponents. Opened handles feed
 * QORStatusOf and QORLinkTargetOf for identity and link text. Renames, hard links, attribute
 * changes and deletion set information classes on the handle, trying the extended class first and
 * the plain one after. Opens relative to a directory go through NtCreateFile with that handle as
 * root, so no path walk happens.
 */
#include "fs/entry_win32.h"

#include <winioctl.h>
#include <winternl.h>

#include <cstring>
#include <vector>

#include "fs/entry_metadata.h"
#include "fs/file_access.h"

namespace {

constexpr std::u16string_view kLiteralPrefix = u"\\\\?\\";  // \\?\   (names taken as they are)
constexpr std::u16string_view kDevicePrefix = u"\\\\.\\";   // \\.\   (devices)
constexpr std::u16string_view kKernelPrefix = u"\\??\\";    // \??\   (the kernel's own)
// Upper bound in UTF-16 units that ToNative accepts; longer paths are refused instead of passed to
// the system.
constexpr std::size_t kLongestPath = 32767;
// Newer than what the compiler's headers offer for Windows 10 in general
// (FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE, FileDispositionInfoEx,
// FileRenameInformationEx, all of Windows 10 1809); older systems refuse them.
constexpr DWORD kRenameIgnoreReadOnly = 0x00000040;
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto kFileRenameInformationEx = static_cast<FILE_INFORMATION_CLASS>(65);
// What a system without one of them answers.
constexpr auto kStatusNotImplemented = static_cast<NTSTATUS>(0xC0000002);
constexpr auto kStatusInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003);
constexpr auto kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
constexpr auto kStatusNotSupported = static_cast<NTSTATUS>(0xC00000BB);
// The attribute bits a caller may set.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Both slashes count, which is how '/' is read as '\' throughout the parsing below.
bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

bool IsAsciiLetter(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

// Only a-z change, so every comparison built on this ignores case for ASCII letters alone.
char16_t UpperAscii(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

// GetCurrentDirectoryW returns the length without terminator when the buffer fits, else the size
// needed with terminator. Example: 260 units offered for a 300-unit directory returns 301. The
// string grows to 301, the retry returns 300 < 301, and it is cut to 300. The loop also covers a
// directory that changes between the two calls.
std::u16string QORCurrentDirectory() {
  std::u16string directory(MAX_PATH, u'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(directory.size()),
                                              reinterpret_cast<wchar_t*>(directory.data()));
    if (length == 0) return {};
    if (length < directory.size()) {
      directory.resize(length);
      return directory;
    }
    directory.resize(length);
  }
}

// GetFullPathNameW on the bare "D:" resolves to that drive's own current directory (e.g.
// "D:\work"). It uses the same grow-and-retry loop as QORCurrentDirectory.
std::u16string QORDriveDirectory(char16_t drive) {
  const wchar_t request[] = {static_cast<wchar_t>(drive), L':', L'\0'};
  std::u16string directory(MAX_PATH, u'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(request, static_cast<DWORD>(directory.size()),
                                          reinterpret_cast<wchar_t*>(directory.data()), nullptr);
    if (length == 0) return {};
    if (length < directory.size()) {
      directory.resize(length);
      return directory;
    }
    directory.resize(length);
  }
}

namespace {

// Appends the components of rest to *result (which ends in a separator),
// resolving "." and ".." by their text and never above the root; false when
// a component is a device name.
bool AppendComponents(std::u16string_view rest, std::u16string* result) {
  // Everything up to rootLength is the root, which ".." must never remove.
  const std::size_t rootLength = result->size();
  std::size_t begin = 0;
  // Using <= visits one final empty component after a trailing separator, or a single empty one
  // when rest is empty; both are skipped.
  while (begin <= rest.size()) {
    std::size_t end = begin;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::u16string_view name = rest.substr(begin, end - begin);
    begin = end + 1;
    if (name.empty() || name == u".") continue;
    if (name == u"..") {
      if (result->size() > rootLength) {
        // Starting the search at size()-2 skips the trailing separator. With root "\\?\C:\" and
        // result "\\?\C:\a\b\", it finds the '\' before "b" and keeps "\\?\C:\a\".
        result->resize(result->rfind(u'\\', result->size() - 2) + 1);
      }
      continue;
    }
    // A device name in any component refuses the whole path.
    if (QORIsDeviceName(name)) return false;
    result->append(name).push_back(u'\\');
  }
  // "\\?\C:\a\" becomes "\\?\C:\a", while the bare root "\\?\C:\" is left whole.
  if (result->size() > rootLength) result->pop_back();  // the root keeps its separator
  return true;
}

// Copies unit by unit; char16_t and wchar_t are both 16-bit on Windows, so the text is unchanged.
bool ToNative(const std::u16string& path, std::wstring* native) {
  if (path.size() > kLongestPath) return false;
  native->assign(path.begin(), path.end());
  return true;
}

// The fixed part of a reparse point's data, then the tag's own part.
struct ReparseHeader {
  DWORD Tag;
  WORD DataLength;
  WORD Reserved;
};
// A junction's part is the first eight bytes; a symbolic link adds the four-byte Flags. The name
// buffer follows either.
struct LinkReparseData {  // symbolic links; junctions have no Flags
  WORD SubstituteNameOffset;
  WORD SubstituteNameLength;
  WORD PrintNameOffset;
  WORD PrintNameLength;
  ULONG Flags;
};

}  // namespace

bool QORIsDeviceName(std::u16string_view name) {
  // With no '.', find gives npos and min keeps the whole name. Otherwise the extension goes:
  // "nul.txt" gives "nul", and "nul .txt" gives "nul " before the trailing spaces are trimmed.
  std::u16string_view base = name.substr(0, std::min(name.find(u'.'), name.size()));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  for (const std::u16string_view device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
    if (EqualsIgnoringAsciiCase(base, device)) return true;
  }
  // Numbered names are exactly four units: "COM1" and "LPT³" match, "COM10" (five units) does not.
  if (base.size() != 4) return false;
  const bool numbered = EqualsIgnoringAsciiCase(base.substr(0, 3), u"COM") ||
                        EqualsIgnoringAsciiCase(base.substr(0, 3), u"LPT");
  const char16_t digit = base[3];
  return numbered && ((digit >= u'0' && digit <= u'9') || digit == u'\u00B9' ||
                      digit == u'\u00B2' || digit == u'\u00B3');
}

bool QORWin32Path(std::u16string_view path, std::wstring* native) {
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return false;
  if (path.starts_with(kLiteralPrefix)) {
    // Already in the system's own form: checked for devices, otherwise taken as it is.
    for (std::size_t begin = kLiteralPrefix.size(); begin < path.size();) {
      // Only '\' splits components here, because this branch hands the text on unchanged and never
      // normalizes it.
      const std::size_t end = std::min(path.find(u'\\', begin), path.size());
      if (QORIsDeviceName(path.substr(begin, end - begin))) return false;
      begin = end + 1;
    }
    return ToNative(std::u16string(path), native);
  }
  // Catches "\\.\", and also "//?/" and "\\?/", which would otherwise be taken as a UNC server
  // named "." or "?".
  if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
      (path[2] == u'.' || path[2] == u'?') && IsSeparator(path[3])) {
    return false;  // the device namespace, or a prefix written with slashes
  }
  if (path.starts_with(kKernelPrefix)) return false;

  std::u16string result;
  std::u16string_view rest;
  if (IsSeparator(path[0]) && path.size() > 1 && IsSeparator(path[1])) {
    // \\server\share\rest
    const std::u16string_view unc = path.substr(2);
    std::size_t serverEnd = 0;
    while (serverEnd < unc.size() && !IsSeparator(unc[serverEnd])) ++serverEnd;
    // shareEnd starts past the server's separator. For "\\srv", serverEnd is 3 and shareEnd 4,
    // beyond the 3 units left, so it is refused. For "\\srv\" shareEnd equals serverEnd+1, an
    // empty share, also refused.
    std::size_t shareEnd = serverEnd + 1;
    while (shareEnd < unc.size() && !IsSeparator(unc[shareEnd])) ++shareEnd;
    if (serverEnd == 0 || shareEnd > unc.size() || shareEnd == serverEnd + 1) return false;
    const std::u16string_view server = unc.substr(0, serverEnd);
    const std::u16string_view share = unc.substr(serverEnd + 1, shareEnd - serverEnd - 1);
    if (server == u"." || server == u".." || share == u"." || share == u".." ||
        QORIsDeviceName(share)) {
      return false;
    }
    // Server and share become part of the root, so ".." in rest can climb no higher than the
    // share.
    result.assign(u"\\\\?\\UNC\\").append(server).append(u"\\").append(share).append(u"\\");
    // min keeps substr in range when the share ends the string.
    rest = unc.substr(std::min(shareEnd, unc.size()));
  } else if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':') {
    // "C:" alone or "C:x" is drive-relative. With C's directory "C:\work", "C:x" recurses as
    // "C:\work\x", which the next branch takes as absolute.
    if (path.size() == 2 || !IsSeparator(path[2])) {
      // C:name: relative to the drive's current directory.
      const std::u16string base = QORDriveDirectory(path[0]);
      if (base.empty()) return false;
      return QORWin32Path(base + u"\\" + std::u16string(path.substr(2)), native);
    }
    // The drive letter is uppercased, so "c:\x" and "C:\x" give the same text.
    result.assign(kLiteralPrefix).push_back(UpperAscii(path[0]));
    result.append(u":\\");
    rest = path.substr(3);
  } else {
    const std::u16string current = QORCurrentDirectory();
    if (current.empty()) return false;
    if (IsSeparator(path[0])) {
      // \name: from the root of the current directory's drive or share.
      std::size_t rootEnd = 2;        // C:
      if (IsSeparator(current[0])) {  // \\server\share
        const std::size_t share = current.find(u'\\', 2);
        // For "\\srv\share\dir", share indexes the '\' after "srv" and rootEnd the next one,
        // keeping "\\srv\share". Without a further '\', the whole current directory is the root.
        rootEnd = share == std::u16string::npos ? current.size() : current.find(u'\\', share + 1);
      }
      // The joined path is absolute, so the recursion ends in the drive or UNC branch.
      return QORWin32Path(current.substr(0, rootEnd) + std::u16string(path), native);
    }
    return QORWin32Path(current + u"\\" + std::u16string(path), native);
  }
  // The length limit is checked on the finished, normalized text.
  return AppendComponents(rest, &result) && ToNative(result, native);
}

std::wstring QORKernelPath(const std::wstring& native) {
  std::wstring kernel = native;
  if (kernel.starts_with(L"\\\\?\\")) kernel[1] = L'?';  // \\?\ becomes \??\ .
  return kernel;
}

bool QORIsLinkReparse(DWORD attributes, DWORD reparseTag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparseTag);
}

std::uint32_t QORAttributesFromWin32(DWORD attributes, DWORD reparseTag) {
  // A symbolic link to a directory, marked DIRECTORY|REPARSE_POINT, keeps only REPARSE_POINT.
  if (QORIsLinkReparse(attributes, reparseTag))
    return attributes & ~DWORD{FILE_ATTRIBUTE_DIRECTORY};
  // A non-link reparse point, e.g. REPARSE_POINT|ARCHIVE, keeps ARCHIVE only.
  return attributes & ~DWORD{FILE_ATTRIBUTE_REPARSE_POINT};
}

DWORD QORReparseTagAt(const std::wstring& native) {
  WIN32_FIND_DATAW data;
  const HANDLE search =
      FindFirstFileExW(native.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  // dwReserved0 holds the reparse tag only when the reparse-point bit is set.
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? data.dwReserved0 : 0;
}

bool QORStatusOf(HANDLE handle, QORFileStatus* status) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return false;
  DWORD tag = 0;
  // The tag is asked for only on reparse points. If that query fails, tag stays 0 and the entry is
  // classed by its directory bit and file type.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tagInfo;
    if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tagInfo, sizeof tagInfo)) {
      tag = tagInfo.ReparseTag;
    }
  }
  const DWORD attributes = information.dwFileAttributes;
  if (QORIsLinkReparse(attributes, tag)) {
    status->Kind = QORFileKind::Link;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status->Kind = QORFileKind::Directory;
  } else {
    // GetFileType sets disk files apart from pipes and character devices, which become Other.
    status->Kind =
        GetFileType(handle) == FILE_TYPE_DISK ? QORFileKind::Regular : QORFileKind::Other;
  }
  // Device and Inode together form the identity that QORFileStatus::SameFile compares.
  status->Device = information.dwVolumeSerialNumber;
  status->Inode = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  status->Size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  if (status->Kind == QORFileKind::Link) {
    std::u16string target;
    // A link's size is its target length in UTF-16 units, or 0 when the target cannot be read.
    status->Size = QORLinkTargetOf(handle, &target) ? target.size() : 0;
  }
  status->LinkCount = information.nNumberOfLinks;
  FILE_STANDARD_INFO standard;
  // Without the standard information, allocation is taken to equal Size.
  status->AllocatedBytes =
      GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)
          ? static_cast<std::uint64_t>(standard.AllocationSize.QuadPart)
          : status->Size;
  // The two halves are joined into one 64-bit file time and given to QORExactTimeOf.
  status->Modified =
      QORExactTimeOf((std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                     information.ftLastWriteTime.dwLowDateTime);
  // No permission bits, owners or groups here; nothing of them is carried.
  status->Permissions = kQORPermissionBits;
  status->SpecialBits = 0;
  status->Owner = 0;
  status->Group = 0;
  return true;
}

bool QORLinkTargetOf(HANDLE handle, std::u16string* target) {
  // The largest buffer a reparse point can fill, so one call always gets all of it.
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD returned = 0;
  if (!DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &returned, nullptr) ||
      returned < sizeof(ReparseHeader) + sizeof(LinkReparseData) - sizeof(ULONG)) {
    return false;
  }
  ReparseHeader header;
  std::memcpy(&header, buffer.data(), sizeof header);
  const bool symbolic = header.Tag == IO_REPARSE_TAG_SYMLINK;
  if (!symbolic && header.Tag != IO_REPARSE_TAG_MOUNT_POINT) return false;
  LinkReparseData data{};
  // A junction copies 8 bytes and leaves Flags at 0; a symbolic link copies 12.
  std::memcpy(&data, buffer.data() + sizeof header,
              symbolic ? sizeof data : sizeof data - sizeof data.Flags);
  // names is where the name buffer starts: 16 bytes in for a junction, 20 for a symbolic link.
  const std::size_t names =
      sizeof header + (symbolic ? sizeof data : sizeof data - sizeof data.Flags);
  // The name shown to users: the target as it was given (relative stays
  // relative). A junction made without one has only the kernel's form.
  WORD offset = data.PrintNameOffset;
  WORD length = data.PrintNameLength;
  if (length == 0) {
    offset = data.SubstituteNameOffset;
    length = data.SubstituteNameLength;
  }
  // Offsets are bytes within the name buffer. With names 20, offset 0 and length 12, at least 32
  // bytes must have come back, giving 6 UTF-16 units. An odd length cannot be UTF-16 and is
  // refused.
  if (names + offset + length > returned || length % 2 != 0) return false;
  target->resize(length / 2);
  std::memcpy(target->data(), buffer.data() + names + offset, length);
  if (target->starts_with(kKernelPrefix)) target->erase(0, kKernelPrefix.size());
  return !target->empty();
}

HANDLE QOROpenEntry(const std::wstring& native, DWORD access, DWORD share) {
  return CreateFileW(native.c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

HANDLE QOROpenRelative(HANDLE directory, std::u16string_view name, ACCESS_MASK access, ULONG share,
                       ULONG disposition, ULONG options, ULONG attributes) {
  // Refuses anything that is not exactly one plain component: separators or NUL inside, "." or
  // "..", or a device name.
  if (name.empty() || name == u"." || name == u".." || name.size() > 32767 ||
      name.find_first_of(std::u16string_view(u"\\/\0", 3)) != std::u16string_view::npos ||
      QORIsDeviceName(name)) {
    return INVALID_HANDLE_VALUE;
  }
  return QOROpenRelativePath(directory, name, access, share, disposition, options, attributes);
}

HANDLE QOROpenRelativePath(HANDLE directory, std::u16string_view relative, ACCESS_MASK access,
                           ULONG share, ULONG disposition, ULONG options, ULONG attributes) {
  // 32767 units are 65534 bytes, the most the USHORT length of a UNICODE_STRING holds.
  if (relative.size() > 32767) return INVALID_HANDLE_VALUE;
  UNICODE_STRING objectName;
  objectName.Buffer = const_cast<PWSTR>(reinterpret_cast<const wchar_t*>(relative.data()));
  objectName.Length = static_cast<USHORT>(relative.size() * sizeof(wchar_t));
  objectName.MaximumLength = objectName.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &objectName, OBJ_CASE_INSENSITIVE, directory, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE handle = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      NtCreateFile(&handle, access | SYNCHRONIZE, &object, &io, nullptr, attributes, share,
                   disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  // Any non-negative NTSTATUS counts as success, informational ones included.
  if (status >= 0) return handle;
  SetLastError(RtlNtStatusToDosError(status));  // for the caller to tell why
  return INVALID_HANDLE_VALUE;
}

bool QORRenameOpen(HANDLE handle, const std::wstring& destination, bool replace) {
  // With no root directory, the native call needs the kernel form of the whole destination path.
  return QORRenameOpenAt(handle, nullptr, QORKernelPath(destination), replace);
}

// Through the native call: SetFileInformationByHandle may take the name for
// a path of its own (Wine's does), where a name in a directory is meant.
bool QORRenameOpenAt(HANDLE handle, HANDLE directory, std::wstring_view name, bool replace) {
  // Names are counted in bytes without a terminator.
  const std::size_t nameBytes = name.size() * sizeof(wchar_t);
  // FILE_RENAME_INFO already holds one FileName element, so the buffer has a little room beyond
  // the name.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->RootDirectory = directory;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, name.data(), nameBytes);
  // Replacing in one step even a read-only file, and at once for those who
  // hold the old one open, where the system offers it (Windows 10 1809).
  rename->Flags = replace ? FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS |
                                kRenameIgnoreReadOnly
                          : 0;
  IO_STATUS_BLOCK io{};
  NTSTATUS status = NtSetInformationFile(handle, &io, rename, static_cast<ULONG>(buffer.size()),
                                         kFileRenameInformationEx);
  if (status >= 0) return true;
  // Only answers meaning the class or flags are unknown lead to the plain retry. Others, such as a
  // refused access or an existing name, are reported at once.
  if (status == kStatusInvalidInfoClass || status == kStatusNotImplemented ||
      status == kStatusInvalidParameter || status == kStatusNotSupported) {
    // Flags is cleared first so no extended bit stays set beside ReplaceIfExists.
    rename->Flags = 0;
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    status = NtSetInformationFile(handle, &io, rename, static_cast<ULONG>(buffer.size()),
                                  FileRenameInformation);
    if (status >= 0) return true;
  }
  SetLastError(RtlNtStatusToDosError(status));  // for the caller to tell why
  return false;
}

bool QORLinkOpenAt(HANDLE handle, HANDLE directory, std::wstring_view name) {
  const std::size_t nameBytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_LINK_INFORMATION) + nameBytes);
  auto* link = reinterpret_cast<FILE_LINK_INFORMATION*>(buffer.data());
  // FALSE is what makes the call fail, changing nothing, when the name exists.
  link->ReplaceIfExists = FALSE;
  link->RootDirectory = directory;
  link->FileNameLength = static_cast<ULONG>(nameBytes);
  std::memcpy(link->FileName, name.data(), nameBytes);
  IO_STATUS_BLOCK io{};
  return NtSetInformationFile(handle, &io, link, static_cast<ULONG>(buffer.size()),
                              FileLinkInformation) >= 0;
}

bool QORSetAttributesOpen(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  // Bits outside the settable set, such as DIRECTORY or REPARSE_POINT, are dropped:
  // DIRECTORY|HIDDEN becomes HIDDEN.
  attributes &= kSettableAttributes;
  // 0 would leave the attributes as they are; NORMAL clears them all.
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

bool QORDeleteOpen(HANDLE handle) {
  // POSIX semantics removes the name at once even while others hold the file open; the third flag
  // lets a read-only entry go too.
  FILE_DISPOSITION_INFO_EX deleteNow{FILE_DISPOSITION_FLAG_DELETE |
                                     FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                     FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
  // Any failure of the extended call, not only an unknown class, leads to the older path below.
  if (SetFileInformationByHandle(handle, kFileDispositionInfoEx, &deleteNow, sizeof deleteNow)) {
    return true;
  }
  // Systems before Windows 10 1809 (and Wine): the read-only mark goes
  // first, and comes back when the deletion is refused.
  FILE_ATTRIBUTE_TAG_INFO current;
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &current, sizeof current)) {
    return false;
  }
  const DWORD attributes = current.FileAttributes;
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // READONLY|HIDDEN keeps HIDDEN; attributes are only touched when the read-only bit is set.
  const DWORD kept = attributes & kSettableAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  if (readOnly && !QORSetAttributesOpen(handle, kept)) return false;
  FILE_DISPOSITION_INFO plain{TRUE};
  if (SetFileInformationByHandle(handle, FileDispositionInfo, &plain, sizeof plain)) return true;
  // Puts the read-only mark back; whether that succeeds does not change the false result.
  if (readOnly) QORSetAttributesOpen(handle, attributes & kSettableAttributes);
  return false;
}

bool QORSetTimesOpen(HANDLE handle, std::uint64_t fileTime) {
  const FILETIME time = QORFileTimeOf(fileTime);
  // One value serves as creation, last-access and last-write time.
  return SetFileTime(handle, &time, &time, &time) != FALSE;
}

FILETIME QORFileTimeOf(std::uint64_t fileTime) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(fileTime);
  // The 64-bit value splits into its low and high 32-bit halves.
  time.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  return time;
}

std::uint64_t QORFileTimeValue(const LARGE_INTEGER& time) {
  // The signed QuadPart is read as unsigned with the same bits.
  return static_cast<std::uint64_t>(time.QuadPart);
}
