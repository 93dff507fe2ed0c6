// The folders take the access of their parent, which under the user's
// profile (%LOCALAPPDATA%) is the user's alone.
#include <windows.h>

#include <string>

#include "fs/entry_win32.h"
#include "fs/private_folder.h"
#include "platform/system_error.h"

bool QORMakePrivateFolders(std::u16string_view folder, std::u16string& why) {
  std::wstring native;
  if (!QORWin32Path(folder, &native)) {
    why = u"not a valid path";
    return false;
  }
  // Each prefix that ends before a separator past the extended-length prefix
  // and the drive (or the server and its share), then the whole path.
  const bool unc = native.starts_with(L"\\\\?\\UNC\\");
  const std::size_t start = native.find(L'\\', unc ? native.find(L'\\', 8) + 1 : 7);
  for (std::size_t end = start;; end = native.find(L'\\', end + 1)) {
    const std::wstring prefix = native.substr(0, end);
    if (!CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      why = QORLastErrorText();
      return false;
    }
    if (end == std::wstring::npos) break;
  }
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    why = QORLastErrorText();
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    why = u"not a directory";
    return false;
  }
  return true;
}
