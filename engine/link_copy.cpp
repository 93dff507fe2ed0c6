#include "engine/link_copy.h"

#include "fs/path.h"
#include "fs/temp_name.h"

bool QORPlaceLink(const std::u16string& target, const std::u16string& dest) {
  const std::uint32_t existing = QORGetAttr(dest);
  if (existing == kQORInvalidAttributes) return QORCreateLink(target, dest);
  if ((existing & kQORAttrReparsePoint) == 0) return false;
  const std::u16string temporary = QORExtractPath(dest) + QORTemporaryName();
  if (!QORCreateLink(target, temporary)) return false;
  if (QORReplaceLink(temporary, dest)) return true;
  QORFileDelete(temporary);
  return false;
}
