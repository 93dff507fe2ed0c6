#include "engine/link_copy.h"

#include <string>

#include "engine/mirror_guard.h"
#include "engine/protocol.h"
#include "fs/path.h"
#include "fs/temp_name.h"

namespace {

// Makes the directory that will hold the link unless it is known to be there.
void MakeParent(std::u16string_view relativeName, const std::u16string& dest,
                const std::u16string& mirrorRoot, QORMirrorGuard::Parents parents,
                QORMirrorGuard& guard) {
  const std::size_t separator = relativeName.rfind(kQORPathSeparator);
  if (separator == std::u16string_view::npos) {
    QORForceDirs(QORDelBackslash(mirrorRoot));
    return;
  }
  if (parents == QORMirrorGuard::Parents::Real) return;
  if (QORForceDirs(std::u16string_view(dest).substr(0, mirrorRoot.size() + separator))) {
    guard.NoteDirectory(relativeName.substr(0, separator));
  }
}

// A link that is there already is replaced in one rename, so the mirror never
// lacks the entry; a file or directory there is not the pass's to replace.
bool PlaceLink(const std::u16string& target, const std::u16string& dest) {
  const std::uint32_t existing = QORGetAttr(dest);
  if (existing == kQORInvalidAttributes) return QORCreateLink(target, dest);
  if ((existing & kQORAttrReparsePoint) == 0) return false;
  const std::u16string temporary = QORExtractPath(dest) + QORTemporaryName();
  if (!QORCreateLink(target, temporary)) return false;
  if (QORReplaceLink(temporary, dest)) return true;
  QORFileDelete(temporary);
  return false;
}

}  // namespace

void CopyLink(const QORDirTreeItem& item, const QORJobOptions& options, QORMirrorGuard& guard,
              QORReporter& reporter) {
  std::u16string dest(options.MirrorRoot);
  dest.append(item.RelativeName);
  reporter.SendCurrentItem(dest);
  std::u16string source(options.MasterRoot);
  source.append(item.RelativeName);

  const QORMirrorGuard::Parents parents = guard.CheckParents(item.RelativeName);
  std::u16string target;
  bool created = parents != QORMirrorGuard::Parents::ThroughLink && QORReadLink(source, &target);
  if (created) {
    MakeParent(item.RelativeName, dest, options.MirrorRoot, parents, guard);
    created = PlaceLink(target, dest);
  }
  if (!created) {
    reporter.SendLogLine(u"Error creating link - ", dest, LogRed);
    return;
  }
  // Owner and time are the link's own; neither outcome makes the link less right.
  QORCopyLinkOwner(source, dest);
  if (item.TimeIsFileTime != 0) QORSetLinkTime(dest, item.StoredTime);
  reporter.SendLogLine(u"Link is created - ", dest, LogGreen, item.Size());
}
