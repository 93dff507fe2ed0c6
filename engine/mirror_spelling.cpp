/*
 * Maps master directory names to their differently spelled mirror names, and rewrites a master
 * path using its longest recorded leading directory.
 */
#include "engine/mirror_spelling.h"

#include "fs/path.h"

void QORMirrorSpelling::Record(std::u16string_view masterName, std::u16string_view mirrorName) {
  // Equal names are never stored, so a mirror whose names all match keeps the map empty. A later
  // record for the same master name replaces the earlier one.
  if (masterName == mirrorName) return;
  spellings_.insert_or_assign(std::u16string(masterName), std::u16string(mirrorName));
}

std::u16string_view QORMirrorSpelling::MirrorName(std::u16string_view masterName,
                                                  std::u16string* buffer) const {
  if (spellings_.empty()) return masterName;
  // From the whole name down to its first component.
  for (std::size_t end = masterName.size(); end > 0;) {
    const std::u16string_view leading = masterName.substr(0, end);
    const auto found = spellings_.find(leading);
    if (found != spellings_.end()) {
      buffer->assign(found->second).append(masterName.substr(end));
      return *buffer;
    }
    const std::size_t separator = leading.rfind(kQORPathSeparator);
    // Once the first component has been tried without a match, the name is returned unchanged.
    if (separator == std::u16string_view::npos) break;
    end = separator;
  }
  return masterName;
}
