// Paths and links in tests: relative names written with '/' on every
// platform, and whether symbolic links can be made where the tests run. The
// tests that include it include GoogleTest first.
#pragma once

#include <string>
#include <string_view>

#include "fs/path.h"
#include "platform/name_conversion.h"
#include "platform/tests/host.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qor_test {

// The text with each '/' written as the platform's separator.
inline std::u16string Separated(std::u16string_view text) {
  std::u16string path(text);
  for (char16_t& unit : path) {
    if (unit == u'/') unit = kQORPathSeparator;
  }
  return path;
}

// UTF-8 of a wide path with the platform's separators written as '/': what
// the tests compare, the same on every platform.
inline std::string Slashed(std::u16string_view path) {
  std::string text = QORToNativeName(path);
  for (char& byte : text) {
    if (byte == static_cast<char>(kQORPathSeparator)) byte = '/';
  }
  return text;
}

#ifdef _WIN32
// Whether links can be made here: Wine reports them made and makes nothing,
// and Windows makes them only with developer mode or the right to.
inline bool CanMakeLinks(std::string* reason) {
  if (UnderWine()) {
    *reason = "needs real Windows: Wine makes no symbolic links";
    return false;
  }
  static const bool allowed = [] {
    wchar_t folder[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, folder);
    const std::wstring link =
        std::wstring(folder) + L"qor-link-probe-" + std::to_wstring(GetCurrentProcessId());
    const bool made = CreateSymbolicLinkW(link.c_str(), L"target",
                                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
                      (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
    DeleteFileW(link.c_str());
    return made;
  }();
  if (!allowed) *reason = "needs the right to make symbolic links (developer mode)";
  return allowed;
}

// Removes path and everything below it: read-only entries lose their mark
// first, and a link goes as the link, never what it leads to.
inline void RemoveTree(const std::wstring& path) {
  if (path.empty()) return;
  const std::wstring native = L"\\\\?\\" + path;
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_NORMAL);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DeleteFileW(native.c_str());
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW data;
    const HANDLE search = FindFirstFileW((native + L"\\*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
      } while (FindNextFileW(search, &data));
      FindClose(search);
    }
  }
  RemoveDirectoryW(native.c_str());
}

#else
// Links can always be made here.
inline bool CanMakeLinks(std::string*) { return true; }
#endif

}  // namespace qor_test

// Skips the rest of a test where no symbolic links can be made, saying why.
#define QOR_SKIP_WITHOUT_LINKS()                                            \
  do {                                                                      \
    std::string whyNoLinks;                                                 \
    if (!::qor_test::CanMakeLinks(&whyNoLinks)) GTEST_SKIP() << whyNoLinks; \
  } while (false)
