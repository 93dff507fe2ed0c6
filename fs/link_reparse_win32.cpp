#include "fs/link_reparse_win32.h"

#include <winioctl.h>
#include <winternl.h>

#include <cstring>
#include <vector>

#include "fs/entry_win32.h"
#include "fs/file_access.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The link's flag for a target taken from the link's own folder (SYMLINK_FLAG_RELATIVE).
constexpr ULONG kRelativeLink = 1;

bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

bool IsAsciiLetter(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

// "C:\x", "C:x" and "\\server\share\x" name their place without the link's
// folder; everything else is taken from it ("\x" from its drive's root).
bool NamesItsOwnPlace(std::u16string_view target) {
  return (target.size() >= 2 && IsAsciiLetter(target[0]) && target[1] == u':') ||
         (target.size() >= 2 && IsSeparator(target[0]) && IsSeparator(target[1]));
}

// The folder open at folder in its plain form ("C:\dir\", "\\server\share\dir\").
bool FolderPath(HANDLE folder, std::u16string* path) {
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(folder, final.data(), static_cast<DWORD>(final.size()), 0);
    if (length == 0) return false;
    if (length < final.size()) {
      final.resize(length);
      break;
    }
    final.resize(length);  // the length asked for, with its terminating NUL
  }
  path->assign(final.begin(), final.end());
  if (path->starts_with(u"\\\\?\\UNC\\")) {
    path->erase(0, 7).insert(0, u"\\");
  } else if (path->starts_with(u"\\\\?\\")) {
    path->erase(0, 4);
  }
  if (!path->ends_with(u'\\')) path->push_back(u'\\');
  return true;
}

// The root of a plain folder path: "C:\" or "\\server\share\".
std::u16string_view RootOf(std::u16string_view folder) {
  if (!folder.starts_with(u"\\\\")) return folder.substr(0, 3);
  const std::size_t share = folder.find(u'\\', 2);
  const std::size_t end =
      share == std::u16string_view::npos ? share : folder.find(u'\\', share + 1);
  return end == std::u16string_view::npos ? folder : folder.substr(0, end + 1);
}

// Opens what the names below (joined by '\') lead to from the folder, links
// on the way followed, only to look at it.
HANDLE OpenBelow(HANDLE folder, std::u16string_view below) {
  return QOROpenRelativePath(folder, below, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0);
}

// The fixed part of a symbolic link's reparse data; the two names follow.
struct LinkReparseHead {
  DWORD Tag;
  WORD DataLength;  // of what follows the first eight bytes
  WORD Reserved;
  WORD SubstituteNameOffset;
  WORD SubstituteNameLength;
  WORD PrintNameOffset;
  WORD PrintNameLength;
  ULONG Flags;
};
constexpr std::size_t kHeadAfterLength = sizeof(LinkReparseHead) - 8;

}  // namespace

bool QORLinkSubstituteName(std::u16string_view target, std::u16string* substitute, bool* relative) {
  if (target.empty() || target.find(u'\0') != std::u16string_view::npos) return false;
  *relative = !NamesItsOwnPlace(target);
  if (*relative) {
    substitute->assign(target);
    for (char16_t& unit : *substitute) {
      if (unit == u'/') unit = u'\\';
    }
    return true;
  }
  std::wstring native;
  if (!QORWin32Path(target, &native)) return false;
  const std::wstring kernel = QORKernelPath(native);
  substitute->assign(kernel.begin(), kernel.end());
  return true;
}

bool QORLinkLeadsToDirectory(HANDLE folder, std::u16string_view target) {
  if (target.empty()) return false;
  std::u16string below;  // the names below the folder, joined by '\'
  bool leavesFolder = NamesItsOwnPlace(target) || IsSeparator(target[0]);
  if (!leavesFolder) {
    // The system takes "." and ".." of a relative link by their text.
    std::vector<std::u16string_view> names;
    for (std::size_t begin = 0; begin <= target.size() && !leavesFolder;) {
      std::size_t end = begin;
      while (end < target.size() && !IsSeparator(target[end])) ++end;
      const std::u16string_view name = target.substr(begin, end - begin);
      begin = end + 1;
      if (name == u"..") {
        leavesFolder = names.empty();
        if (!names.empty()) names.pop_back();
      } else if (!name.empty() && name != u".") {
        names.push_back(name);
      }
    }
    for (const std::u16string_view name : names)
      below.append(below.empty() ? u"" : u"\\").append(name);
  }
  if (!leavesFolder) {
    // Reached through the folder held, wherever its path now leads.
    if (below.empty()) return true;  // the folder itself
    const QORScopedHandle reached(OpenBelow(folder, below));
    QORFileStatus status;
    return reached.Valid() && QORStatusOf(reached.Get(), &status) &&
           status.Kind == QORFileKind::Directory;
  }
  // Above the folder or elsewhere: from the folder's present path.
  std::u16string from;
  if (NamesItsOwnPlace(target)) {
    from.assign(target);
  } else {
    std::u16string folderPath;
    if (!FolderPath(folder, &folderPath)) return false;
    from = IsSeparator(target[0]) ? std::u16string(RootOf(folderPath)).append(target.substr(1))
                                  : folderPath.append(target);
  }
  std::wstring native;
  if (!QORWin32Path(from, &native)) return false;
  const QORScopedHandle reached(CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                            nullptr));
  QORFileStatus status;
  return reached.Valid() && QORStatusOf(reached.Get(), &status) &&
         status.Kind == QORFileKind::Directory;
}

bool QORWriteLinkReparse(HANDLE entry, std::u16string_view target) {
  std::u16string substitute;
  bool relative = false;
  if (!QORLinkSubstituteName(target, &substitute, &relative)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  const std::size_t substituteBytes = substitute.size() * sizeof(char16_t);
  const std::size_t printBytes = target.size() * sizeof(char16_t);
  const std::size_t total = sizeof(LinkReparseHead) + substituteBytes + printBytes;
  if (total > MAXIMUM_REPARSE_DATA_BUFFER_SIZE) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  LinkReparseHead head{};
  head.Tag = IO_REPARSE_TAG_SYMLINK;
  head.DataLength = static_cast<WORD>(kHeadAfterLength + substituteBytes + printBytes);
  head.SubstituteNameOffset = 0;
  head.SubstituteNameLength = static_cast<WORD>(substituteBytes);
  head.PrintNameOffset = static_cast<WORD>(substituteBytes);
  head.PrintNameLength = static_cast<WORD>(printBytes);
  head.Flags = relative ? kRelativeLink : 0;
  std::vector<unsigned char> buffer(total);
  std::memcpy(buffer.data(), &head, sizeof head);
  std::memcpy(buffer.data() + sizeof head, substitute.data(), substituteBytes);
  std::memcpy(buffer.data() + sizeof head + substituteBytes, target.data(), printBytes);
  DWORD returned = 0;
  return DeviceIoControl(entry, FSCTL_SET_REPARSE_POINT, buffer.data(),
                         static_cast<DWORD>(buffer.size()), nullptr, 0, &returned,
                         nullptr) != FALSE;
}
