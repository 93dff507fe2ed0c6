#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fs/directory_listing.h"
#include "fs/entry_win32.h"
#include "fs/file_access.h"
#include "platform/system_error.h"

// The native listing call under FindFirstFileExW: it reads a directory
// through a handle, many entries per call, with each entry's file index.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine,
                                               PVOID apcContext, PIO_STATUS_BLOCK io, PVOID buffer,
                                               ULONG length,
                                               FILE_INFORMATION_CLASS informationClass,
                                               BOOLEAN singleEntry, PUNICODE_STRING fileName,
                                               BOOLEAN restartScan);

namespace {

constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
// Entries read per call: what FIND_FIRST_EX_LARGE_FETCH reads.
constexpr std::size_t kFetchBytes = 64 * 1024;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

// The open directory and the entries read from it. The directory is held
// without FILE_SHARE_DELETE while it is listed, so neither it nor any folder
// on its path can be renamed away meanwhile; the entries are read through
// the handle, never by a path that a junction could redirect.
struct QORDirectoryListing::Host {
  QORScopedHandle Directory{INVALID_HANDLE_VALUE};
  std::uint64_t Volume = 0;
  std::vector<unsigned char> Buffer;
  std::size_t Offset = 0;  // of the next entry in Buffer
  std::size_t Filled = 0;  // bytes of entries in Buffer
  bool FirstRead = true;
  std::u16string Mask;  // with * and ?; empty for every name

  // Reads the next batch of entries; false when the directory is exhausted
  // (*failed when the read failed).
  bool Fill(bool* failed) {
    UNICODE_STRING mask;
    mask.Buffer = const_cast<PWSTR>(reinterpret_cast<const wchar_t*>(Mask.data()));
    mask.Length = static_cast<USHORT>(Mask.size() * sizeof(wchar_t));
    mask.MaximumLength = mask.Length;
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        NtQueryDirectoryFile(Directory.Get(), nullptr, nullptr, nullptr, &io, Buffer.data(),
                             static_cast<ULONG>(Buffer.size()), FileIdBothDirectoryInformation,
                             FALSE, FirstRead && !Mask.empty() ? &mask : nullptr, FALSE);
    FirstRead = false;
    if (status == kNoMoreFiles || status == kNoSuchFile) return false;
    if (status < 0 || io.Information == 0) {
      *failed = true;
      return false;
    }
    Filled = io.Information;
    Offset = 0;
    return true;
  }

  // The size of a link is the length of its target text.
  std::uint64_t LinkSize(std::u16string_view name) const {
    const QORScopedHandle link(QOROpenRelative(Directory.Get(), name, FILE_READ_ATTRIBUTES,
                                               kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT));
    std::u16string target;
    return link.Valid() && QORLinkTargetOf(link.Get(), &target) ? target.size() : 0;
  }
};

QORDirectoryListing::QORDirectoryListing() : host_(std::make_unique<Host>()) {}

QORDirectoryListing::~QORDirectoryListing() = default;

// The file system matches the mask's * and ? itself.
void QORDirectoryListing::SetMask(std::u16string_view mask) {
  host_->Mask = mask == u"*" || mask == u"*.*" ? std::u16string() : std::u16string(mask);
}

// Access control lists are not read on Windows yet: they stay empty.
void QORDirectoryListing::SetReadAccessControl(bool /*read*/) {}

QORDirectoryListing::Opened QORDirectoryListing::Open(std::u16string_view path, bool followLink,
                                                      const QORDirIdentity* expected,
                                                      QORDirIdentity* identity) {
  Close();
  std::wstring native;
  if (!QORWin32Path(path, &native)) return Opened::Missing;  // no directory has such a name
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  host_->Directory.Reset(CreateFileW(native.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     flags, nullptr));
  if (!host_->Directory.Valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME
               ? Opened::Missing
               : Opened::Failed;
  }
  QORFileStatus status;
  if (!QORStatusOf(host_->Directory.Get(), &status)) {
    const DWORD error = GetLastError();
    Close();
    SetLastError(error);
    return Opened::Failed;
  }
  if (status.Kind != QORFileKind::Directory ||
      (expected != nullptr && expected->Inode != 0 &&
       (status.Device != expected->Device || status.Inode != expected->Inode))) {
    Close();
    // A link or a junction in its place, or another directory since it was found.
    if (status.Kind == QORFileKind::Directory) {
      QORSetLastErrorCode(kQORErrorChanged);
    } else {
      QORRefuseKind(status.Kind, QORFileKind::Directory);
    }
    return status.Kind == QORFileKind::Regular ? Opened::Missing : Opened::Failed;
  }
  host_->Volume = status.Device;
  *identity = {status.Device, status.Inode};
  if (host_->Buffer.empty()) host_->Buffer.resize(kFetchBytes);
  host_->Offset = 0;
  host_->Filled = 0;
  host_->FirstRead = true;
  return Opened::Yes;
}

bool QORDirectoryListing::IsOpen() const { return host_->Directory.Valid(); }

void QORDirectoryListing::Close() { host_->Directory.Reset(INVALID_HANDLE_VALUE); }

bool QORDirectoryListing::Next(std::u16string* name, QORFindData* data, QORDirIdentity* identity,
                               bool* failed) {
  Host& host = *host_;
  if (host.Offset >= host.Filled && !host.Fill(failed)) return false;
  FILE_ID_BOTH_DIR_INFO entry;
  std::memcpy(&entry, host.Buffer.data() + host.Offset, offsetof(FILE_ID_BOTH_DIR_INFO, FileName));
  const auto* entryName = reinterpret_cast<const char16_t*>(
      host.Buffer.data() + host.Offset + offsetof(FILE_ID_BOTH_DIR_INFO, FileName));
  host.Offset = entry.NextEntryOffset != 0 ? host.Offset + entry.NextEntryOffset : host.Filled;
  name->assign(entryName, entry.FileNameLength / sizeof(char16_t));
  // For a reparse point the listing gives its tag where extended attributes' size would be.
  const DWORD tag = (entry.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? entry.EaSize : 0;
  data->Attributes = QORAttributesFromWin32(entry.FileAttributes, tag);
  data->LastWriteTime = QORFileTimeValue(entry.LastWriteTime);
  data->Size = static_cast<std::uint64_t>(entry.EndOfFile.QuadPart);
  if ((data->Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) data->Size = 0;
  if (QORIsLinkReparse(entry.FileAttributes, tag)) data->Size = host.LinkSize(*name);
  // No permission bits or owners here, and the listing tells no count of
  // names: every entry is a file of one name. Access control lists are not
  // read yet.
  data->Mode = kQORPermissionBits;
  data->Owner = 0;
  data->Group = 0;
  data->Device = host.Volume;
  data->Inode = static_cast<std::uint64_t>(entry.FileId.QuadPart);
  data->LinkCount = 1;
  data->Lists = QORAccessControl{};
  *identity = {data->Device, data->Inode};
  return true;
}
