/*
 * Splits and joins paths at kQORPathSeparator; where kQORDriveColon holds, a colon also ends the
 * directory part.
 */
#include "fs/path.h"

namespace {

bool EndsDirectoryPart(char16_t unit) {
  return unit == kQORPathSeparator || (kQORDriveColon && unit == u':');
}

template <typename Char>
std::basic_string<Char> AddSeparator(std::basic_string_view<Char> path) {
  constexpr auto kSeparator = static_cast<Char>(kQORPathSeparator);
  std::basic_string<Char> result(path);
  if (result.empty() || result.back() != kSeparator) result.push_back(kSeparator);
  return result;
}

}  // namespace

// Keeps everything up to and including the last separator or colon. With '\' as the separator,
// "C:\x\y" gives "C:\x\", and a name with neither gives an empty string.
std::u16string QORExtractPath(std::u16string_view path) {
  for (std::size_t length = path.size(); length > 0; --length) {
    if (EndsDirectoryPart(path[length - 1])) return std::u16string(path.substr(0, length));
  }
  return {};
}

std::u16string QORAddBackslash(std::u16string_view path) { return AddSeparator(path); }

std::string QORAddBackslashA(std::string_view path) { return AddSeparator(path); }

std::u16string QORDelBackslash(std::u16string_view path) {
  if (!path.empty() && path.back() == kQORPathSeparator) path.remove_suffix(1);
  return std::u16string(path);
}

// "C:\prog\bin\" drops its one trailing separator, leaving "C:\prog\bin" with last part "bin", so
// the result is true. The comparison is case-sensitive.
bool QORIsInstalledProgramFolder(std::u16string_view folder) {
  const std::u16string parent = QORDelBackslash(folder);
  const std::u16string_view last =
      std::u16string_view(parent).substr(QORExtractPath(parent).size());
  return last == u"bin";
}
