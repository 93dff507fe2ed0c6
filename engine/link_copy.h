// The copy pass's step for a symbolic link: the mirror gets a link with the
// master link's target text, never a copy of what it points to.
#pragma once

#include <string_view>

#include "engine/dir_tree.h"
#include "fs/dir_handle.h"
#include "fs/file_ops.h"

// True for an item that stands for a symbolic link.
inline bool QORIsLinkItem(const QORDirTreeItem& item) {
  return (item.Attributes & kQORAttrReparsePoint) != 0;
}

// Makes name in the directory held by directory a link with the text target:
// creates it where nothing is, or replaces a link that is there in one step (a
// new link under a temporary name renamed over it), so the mirror never lacks
// the entry. Anything else in its place is not replaced: false, as when the
// link cannot be made, with the last error saying why.
bool QORPlaceLink(const QORDirHandle& directory, std::u16string_view target,
                  std::u16string_view name);
