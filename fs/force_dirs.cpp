#include <string_view>
#include <vector>

#include "fs/file_ops.h"
#include "fs/path.h"

namespace {

// QORDelBackslash(QORExtractPath(path)) as a prefix of path, without copying.
std::u16string_view ParentOf(std::u16string_view path) {
  std::size_t length = path.size();
  while (length > 0 && path[length - 1] != kQORPathSeparator &&
         !(kQORDriveColon && path[length - 1] == u':')) {
    --length;
  }
  if (length > 0 && path[length - 1] == kQORPathSeparator) --length;
  return path.substr(0, length);
}

}  // namespace

// The recursion "make the parent, then this one" unrolled into a loop, so that
// an absurdly deep path cannot exhaust the stack: walk up to the first existing
// directory (or the start of the path), then create downwards. The result is
// false when any create failed, as the recursion's ok-and-made gives.
bool QORForceDirs(std::u16string_view path) {
  if (path.empty()) return false;
  std::vector<std::size_t> missing;  // lengths of the prefixes to create, innermost first
  for (std::u16string_view current = path;;) {
    if (QORDirExists(current)) break;
    missing.push_back(current.size());
    const std::u16string_view parent = ParentOf(current);
    if (parent.empty() || (kQORDriveColon && parent.back() == u':')) break;
    current = parent;
  }
  bool ok = true;
  for (auto length = missing.rbegin(); length != missing.rend(); ++length) {
    const bool made = QORDirCreate(path.substr(0, *length));
    ok = ok && made;
  }
  return ok;
}
