#include <windows.h>

#include <string>

#include "platform/state_folder.h"

namespace {

// %variable%\QOR Mirror\ when the variable holds an absolute folder.
std::u16string FolderIn(const wchar_t* variable) {
  const DWORD size = GetEnvironmentVariableW(variable, nullptr, 0);
  if (size == 0) return {};
  std::wstring folder(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(variable, folder.data(), size);
  if (length == 0 || length >= size) return {};
  folder.resize(length);
  // Only an absolute folder: a relative value would follow the current directory.
  if (!(folder.size() >= 3 && folder[1] == L':' && folder[2] == L'\\') &&
      !folder.starts_with(L"\\\\")) {
    return {};
  }
  if (!folder.ends_with(L'\\')) folder += L'\\';
  return std::u16string(folder.begin(), folder.end()) + u"QOR Mirror\\";
}

}  // namespace

// %LOCALAPPDATA%\QOR Mirror\: the user's own, not carried to other machines.
std::u16string QORStateFolder() { return FolderIn(L"LOCALAPPDATA"); }

// %LOCALAPPDATA%\QOR Mirror\ as well: the settings name this machine's
// folders, so they do not roam with the user.
std::u16string QORConfigFolder() { return FolderIn(L"LOCALAPPDATA"); }
