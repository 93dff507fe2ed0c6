// The copy pass's step for a symbolic link: the mirror gets a link with the
// master link's target text, never a copy of what it points to.
#pragma once

#include "engine/dir_tree.h"
#include "fs/file_ops.h"

class QORMirrorGuard;
class QORReporter;
struct QORJobOptions;

// True for an item that stands for a symbolic link.
inline bool QORIsLinkItem(const QORDirTreeItem& item) {
  return (item.Attributes & kQORAttrReparsePoint) != 0;
}

// Makes the mirror's link for the master link item: creates it where nothing
// is, or replaces a link that is there in one step (a new link under a
// temporary name renamed over it); anything else in its place is left alone.
// Refuses when a directory on the way down from the mirror root is a link.
// Logs "Link is created - " or "Error creating link - " with the mirror path;
// a failure never ends the pass.
void CopyLink(const QORDirTreeItem& item, const QORJobOptions& options, QORMirrorGuard& guard,
              QORReporter& reporter);
