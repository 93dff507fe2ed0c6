#include <windows.h>

#include <string>

#include "platform/volume.h"

namespace {

const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

}  // namespace

// The drive root ("C:\"), the share ("\\server\share\") or the folder a
// volume is mounted on that holds the path.
std::u16string QORVolumeRoot(std::u16string_view path) {
  const std::u16string text(path);
  if (text.empty() || text.find(u'\0') != std::u16string::npos) return {};
  std::u16string root(text.size() + MAX_PATH, u'\0');
  if (!GetVolumePathNameW(Wide(text), reinterpret_cast<wchar_t*>(root.data()),
                          static_cast<DWORD>(root.size()))) {
    return {};
  }
  root.resize(root.find(u'\0'));
  if (root.empty()) return {};
  if (root.back() != u'\\') root.push_back(u'\\');
  return root;
}

QORDriveType QORGetDriveType(std::u16string_view root) {
  const std::u16string text(root);
  if (text.empty() || text.find(u'\0') != std::u16string::npos) return QORDriveUnknown;
  return static_cast<QORDriveType>(GetDriveTypeW(Wide(text)));
}

std::u16string QORVolumeFileSystemName(std::u16string_view root) {
  const std::u16string text(root);
  if (text.empty() || text.find(u'\0') != std::u16string::npos) return {};
  wchar_t name[MAX_PATH + 1] = {};
  // A drive without a medium fails here instead of asking the user to insert one.
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previousMode);
  const BOOL known =
      GetVolumeInformationW(Wide(text), nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1);
  SetThreadErrorMode(previousMode, nullptr);
  return known ? std::u16string(reinterpret_cast<const char16_t*>(name)) : std::u16string();
}
