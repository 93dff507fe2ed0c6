#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fs/dir_relation.h"
#include "fs/entry_win32.h"
#include "fs/file_access.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct Identity {
  std::uint64_t Volume = 0;
  std::uint64_t Index = 0;
  bool operator==(const Identity&) const = default;
};

// A path as the deepest directory of it that exists, resolved, with the
// identities of that directory and of every ancestor up to its root, and the
// names below it that do not exist (yet).
struct ResolvedPath {
  std::vector<Identity> Chain;  // the deepest existing directory first
  std::vector<std::wstring> Tail;

  bool Holds(const Identity& identity) const {
    return std::find(Chain.begin(), Chain.end(), identity) != Chain.end();
  }
};

// Names are told apart as the file systems of Windows do: without case.
bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool SameNames(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b,
               std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    if (!SameName(a[k], b[k])) return false;
  }
  return true;
}

HANDLE OpenDirectory(const std::wstring& native) {
  const HANDLE handle = CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  QORFileStatus status;
  if (handle != INVALID_HANDLE_VALUE &&
      !(QORStatusOf(handle, &status) && status.Kind == QORFileKind::Directory)) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

bool IdentityOf(HANDLE handle, Identity* identity) {
  QORFileStatus status;
  if (!QORStatusOf(handle, &status)) return false;
  *identity = {status.Device, status.Inode};
  return true;
}

// The length of the root part of a native path: \\?\C:\ or \\?\UNC\server\share\.
std::size_t RootLength(const std::wstring& native) {
  if (native.starts_with(L"\\\\?\\UNC\\")) {
    const std::size_t share = native.find(L'\\', 8);
    const std::size_t end =
        share == std::wstring::npos ? std::wstring::npos : native.find(L'\\', share + 1);
    return end == std::wstring::npos ? native.size() : end + 1;
  }
  return std::min<std::size_t>(7, native.size());
}

bool Resolve(std::u16string_view path, ResolvedPath* resolved) {
  std::wstring native;
  if (!QORWin32Path(path, &native)) return false;
  // Up to the deepest directory that exists; the names below it are the tail.
  QORScopedHandle directory(OpenDirectory(native));
  while (!directory.Valid()) {
    const std::size_t root = RootLength(native);
    if (native.size() <= root) return false;  // not even the root is there
    const std::size_t separator = native.rfind(L'\\');
    resolved->Tail.insert(resolved->Tail.begin(), native.substr(separator + 1));
    native.resize(std::max(separator, root));  // a root keeps its separator
    directory.Reset(OpenDirectory(native));
  }
  // Its final path, links resolved, then every ancestor on it.
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(directory.Get(), final.data(), static_cast<DWORD>(final.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return false;
    if (length < final.size()) {
      final.resize(length);
      break;
    }
    final.resize(length + 1);
  }
  Identity identity;
  if (!IdentityOf(directory.Get(), &identity)) return false;
  resolved->Chain.push_back(identity);
  const std::size_t root = RootLength(final);
  while (final.size() > root) {
    final.resize(std::max(final.rfind(L'\\'), root));
    const QORScopedHandle parent(OpenDirectory(final));
    if (!parent.Valid() || !IdentityOf(parent.Get(), &identity)) return false;
    resolved->Chain.push_back(identity);
  }
  return true;
}

}  // namespace

QORDirRelation QORRelateDirectories(std::u16string_view first, std::u16string_view second) {
  ResolvedPath a;
  ResolvedPath b;
  if (!Resolve(first, &a) || !Resolve(second, &b)) return QORDirRelation::Unresolvable;
  if (a.Chain.front() == b.Chain.front()) {
    const std::size_t common = std::min(a.Tail.size(), b.Tail.size());
    if (!SameNames(a.Tail, b.Tail, common)) return QORDirRelation::Unrelated;
    if (a.Tail.size() == b.Tail.size()) return QORDirRelation::Same;
    return a.Tail.size() > b.Tail.size() ? QORDirRelation::FirstInsideSecond
                                         : QORDirRelation::SecondInsideFirst;
  }
  // A name that does not exist below a directory cannot hold one that does.
  if (b.Tail.empty() && a.Holds(b.Chain.front())) return QORDirRelation::FirstInsideSecond;
  if (a.Tail.empty() && b.Holds(a.Chain.front())) return QORDirRelation::SecondInsideFirst;
  return QORDirRelation::Unrelated;
}

bool QORIsAbsolutePath(std::u16string_view path) {
  const auto separator = [](char16_t unit) { return unit == u'\\' || unit == u'/'; };
  // \\server\share and the extended-length forms.
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
  return path.size() >= 3 && path[1] == u':' && separator(path[2]);
}

std::u16string QORMakeAbsolute(std::u16string_view path) {
  if (path.empty() || QORIsAbsolutePath(path)) return std::u16string(path);
  if (path.size() >= 2 && path[1] == u':') {  // C:name, relative to that drive's directory
    const std::u16string base = QORDriveDirectory(path[0]);
    if (base.empty()) return std::u16string(path);
    return (base.ends_with(u'\\') ? base : base + u"\\") + std::u16string(path.substr(2));
  }
  const std::u16string current = QORCurrentDirectory();
  if (current.empty()) return std::u16string(path);
  if (path[0] == u'\\' || path[0] == u'/') {  // \name, from the current drive's root
    const std::size_t rootEnd = current.starts_with(u"\\\\")
                                    ? current.find(u'\\', current.find(u'\\', 2) + 1)
                                    : std::u16string::size_type{2};
    return current.substr(0, std::min(rootEnd, current.size())) + std::u16string(path);
  }
  return (current.ends_with(u'\\') ? current : current + u"\\") + std::u16string(path);
}

// The system's own final name of the directory or file opened (links and
// junctions followed), written back without the extended-length prefix where
// the plain form says the same.
std::u16string QORResolvedPath(std::u16string_view path) {
  std::wstring native;
  if (!QORWin32Path(path, &native)) return {};
  const QORScopedHandle entry(CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!entry.Valid()) return {};
  std::wstring resolved(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(entry.Get(), resolved.data(),
                                                   static_cast<DWORD>(resolved.size()), 0);
    if (length == 0) return {};
    if (length < resolved.size()) {
      resolved.resize(length);
      break;
    }
    resolved.resize(length);  // the length asked for, with its terminating NUL
  }
  std::u16string text(resolved.begin(), resolved.end());
  if (text.starts_with(u"\\\\?\\UNC\\")) {
    text = u"\\" + text.substr(7);
  } else if (text.starts_with(u"\\\\?\\") && text.size() >= 6 && text[5] == u':') {
    text = text.substr(4);
  }
  return text.ends_with(u'\\') ? text : text + u"\\";
}
