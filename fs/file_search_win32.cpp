#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fs/entry_win32.h"
#include "fs/file_access.h"
#include "fs/file_search.h"
#include "fs/path.h"

// The native listing call under FindFirstFileExW: it reads a directory
// through a handle, many entries per call, with each entry's file index.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine,
                                               PVOID apcContext, PIO_STATUS_BLOCK io, PVOID buffer,
                                               ULONG length,
                                               FILE_INFORMATION_CLASS informationClass,
                                               BOOLEAN singleEntry, PUNICODE_STRING fileName,
                                               BOOLEAN restartScan);

// One directory on the path from the root to a pending directory, the pending
// directory itself first. A directory whose identity is on the chain of the
// directory being listed is that directory or one of its ancestors: entering
// it again would never end. An index of 0 is unknown (a file system without
// file indexes) and matches nothing.
struct QORDirChain {
  std::uint64_t Volume = 0;
  std::uint64_t Index = 0;
  std::shared_ptr<const QORDirChain> Parent;

  bool Holds(std::uint64_t volume, std::uint64_t index) const {
    for (const QORDirChain* link = this; link != nullptr; link = link->Parent.get()) {
      if (link->Index != 0 && link->Volume == volume && link->Index == index) return true;
    }
    return false;
  }
};

namespace {

constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
// Entries read per call: what FIND_FIRST_EX_LARGE_FETCH reads.
constexpr std::size_t kFetchBytes = 64 * 1024;

bool IsDotOrDotDot(std::u16string_view name) { return name == u"." || name == u".."; }

}  // namespace

// The open directory, the entries read from it, and what they are checked against.
struct QORFileSearchW::Listing {
  QORScopedHandle Directory{INVALID_HANDLE_VALUE};
  std::vector<unsigned char> Buffer;
  std::size_t Offset = 0;  // of the next entry in Buffer
  std::size_t Filled = 0;  // bytes of entries in Buffer
  bool FirstRead = true;
  std::uint64_t Volume = 0;
  std::shared_ptr<const QORDirChain> Chain;  // of the directory being listed
  std::u16string Mask;                       // with * and ?; empty for every name
  bool FailureRecorded = false;              // the directory being listed is already in Unlistable

  // The file system matches the mask's * and ? itself ("*.*" is every name).
  void SetMask(std::u16string_view mask) {
    Mask = mask == u"*" || mask == u"*.*" ? std::u16string() : std::u16string(mask);
  }

  // Opens a directory for listing; with an expected identity, only when the
  // path still leads to that very directory (it may have been replaced, or a
  // component swapped for a link or junction, since it was found), and never
  // through a link at its end. It is held without FILE_SHARE_DELETE while it
  // is listed, so neither it nor any folder on its path can be renamed away
  // meanwhile. *missing tells a path that names no directory from a failure.
  bool Open(std::u16string_view path, bool followLink, const QORDirChain* expected,
            std::uint64_t* index, bool* missing) {
    Close();
    FailureRecorded = false;
    *missing = false;
    std::wstring native;
    if (!QORWin32Path(path, &native)) {
      *missing = true;  // a path no directory can have (a device's name)
      return false;
    }
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    Directory.Reset(CreateFileW(native.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags,
                                nullptr));
    if (!Directory.Valid()) {
      const DWORD error = GetLastError();
      *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                 error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME;
      return false;
    }
    QORFileStatus status;
    if (!QORStatusOf(Directory.Get(), &status) || status.Kind != QORFileKind::Directory ||
        (expected != nullptr && expected->Index != 0 &&
         (status.Device != expected->Volume || status.Inode != expected->Index))) {
      *missing = status.Kind == QORFileKind::Regular;
      Close();
      return false;
    }
    Volume = status.Device;
    *index = status.Inode;
    if (Buffer.empty()) Buffer.resize(kFetchBytes);
    Offset = 0;
    Filled = 0;
    FirstRead = true;
    return true;
  }

  void Close() { Directory.Reset(INVALID_HANDLE_VALUE); }

  void RecordFailure(QORFileSearchW& search) {
    if (FailureRecorded) return;
    FailureRecorded = true;
    search.Unlistable.push_back(search.SubPath);
    if (search.SubPath.empty()) search.RootUnlistable = true;
  }

  // Reads the next batch of entries; false when the directory is exhausted
  // (or fails, which is recorded).
  bool Fill(QORFileSearchW& search) {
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
      RecordFailure(search);
      return false;
    }
    Filled = io.Information;
    Offset = 0;
    return true;
  }

  // Positions search on the next entry of the open directory; false when the
  // directory is exhausted (or fails, which is recorded).
  bool NextEntry(QORFileSearchW& search) {
    if (Offset >= Filled && !Fill(search)) return false;
    FILE_ID_BOTH_DIR_INFO entry;
    std::memcpy(&entry, Buffer.data() + Offset, offsetof(FILE_ID_BOTH_DIR_INFO, FileName));
    const auto* name = reinterpret_cast<const char16_t*>(Buffer.data() + Offset +
                                                         offsetof(FILE_ID_BOTH_DIR_INFO, FileName));
    Offset = entry.NextEntryOffset != 0 ? Offset + entry.NextEntryOffset : Filled;
    search.Name.assign(name, entry.FileNameLength / sizeof(char16_t));
    // For a reparse point the listing gives its tag where extended attributes' size would be.
    const DWORD tag = (entry.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? entry.EaSize : 0;
    const std::uint32_t attributes = QORAttributesFromWin32(entry.FileAttributes, tag);
    search.FindData.Attributes = attributes;
    search.FindData.LastWriteTime = QORFileTimeValue(entry.LastWriteTime);
    search.FindData.Size = static_cast<std::uint64_t>(entry.EndOfFile.QuadPart);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) search.FindData.Size = 0;
    if (QORIsLinkReparse(entry.FileAttributes, tag)) search.FindData.Size = LinkSize(search.Name);
    const auto index = static_cast<std::uint64_t>(entry.FileId.QuadPart);
    // A directory already on the path is not entered again.
    search.EntryQueued = false;
    if (search.Recursive && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        !IsDotOrDotDot(search.Name) && !Chain->Holds(Volume, index)) {
      auto chain = std::make_shared<QORDirChain>();
      chain->Volume = Volume;
      chain->Index = index;
      chain->Parent = Chain;
      search.Enqueue(search.RelativePath(), std::move(chain));
      search.EntryQueued = true;
    }
    return true;
  }

  // The size of a link is the length of its target text.
  std::uint64_t LinkSize(std::u16string_view name) const {
    const QORScopedHandle link(
        QOROpenRelative(Directory.Get(), name, FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                        FILE_OPEN_REPARSE_POINT));
    std::u16string target;
    return link.Valid() && QORLinkTargetOf(link.Get(), &target) ? target.size() : 0;
  }
};

QORFileSearchW::QORFileSearchW() : listing_(std::make_unique<Listing>()) {}

QORFileSearchW::~QORFileSearchW() { Close(); }

bool QORFileSearchW::Start(std::u16string_view root, std::u16string_view mask, bool recursive) {
  Close();
  Unsupported = false;
  Recursive = recursive;
  Root = root;
  CurrentDir = QORAddBackslash(Root);
  SubPath.clear();
  Mask = mask;
  Name.clear();
  FindData = QORFindData{};
  EntryQueued = false;
  ListingTag = kRootTag;
  Unlistable.clear();
  RootUnlistable = false;
  listing_->SetMask(mask);

  if (Root.empty()) return false;
  std::uint64_t index = 0;
  bool missing = false;
  // The root itself may be a link to a directory.
  if (!listing_->Open(Root, /*followLink=*/true, nullptr, &index, &missing)) {
    // A missing root, or one that is no directory, is not a failure to list.
    if (!missing) listing_->RecordFailure(*this);
    return false;
  }
  auto chain = std::make_shared<QORDirChain>();
  chain->Volume = listing_->Volume;
  chain->Index = index;
  listing_->Chain = std::move(chain);
  Active = true;
  if (listing_->NextEntry(*this)) return true;
  Close();
  return false;
}

bool QORFileSearchW::Advance() {
  if (!Active) return false;
  for (;;) {
    if (listing_->Directory.Valid() && listing_->NextEntry(*this)) return true;
    if (!OpenNextPending()) {
      Close();
      return false;
    }
  }
}

bool QORFileSearchW::OpenNextPending() {
  listing_->Close();
  while (Oldest != nullptr) {
    const std::unique_ptr<QORFileSearchQuenueW> item(Oldest);
    Oldest = item->Newer;
    if (Oldest != nullptr) {
      Oldest->Older = nullptr;
    } else {
      Newest = nullptr;
    }
    CurrentDir = QORAddBackslash(Root) + QORAddBackslash(item->Path);
    SubPath = item->Path;
    ListingTag = item->Tag;
    std::uint64_t index = 0;
    bool missing = false;
    // Never entered through a link, not even one that replaced a directory
    // after it was found.
    if (listing_->Open(QORAddBackslash(Root) + item->Path, /*followLink=*/false, item->Chain.get(),
                       &index, &missing)) {
      listing_->Chain = item->Chain;
      return true;
    }
    listing_->RecordFailure(*this);
  }
  return false;
}

void QORFileSearchW::Close() {
  while (Oldest != nullptr) {
    const std::unique_ptr<QORFileSearchQuenueW> item(Oldest);
    Oldest = item->Newer;
  }
  Newest = nullptr;
  Active = false;
  listing_->Close();
  listing_->Chain.reset();
}
