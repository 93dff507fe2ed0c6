#include "engine/dir_times.h"

#include <string>

#include "engine/dir_tree.h"
#include "engine/job_state.h"
#include "engine/mirror_guard.h"
#include "fs/dir_handle.h"
#include "fs/entry_metadata.h"
#include "fs/file_access.h"
#include "fs/path.h"

namespace {

void SetTime(QORFileHandle mirror, const QORFileStatus& master, const QORFileStatus& now) {
  if (now.Modified != master.Modified) QORFileSetExactTime(mirror, master.Modified);
}

}  // namespace

void QORSetDirectoryTimes(const QORJobState& job) {
  // FAT keeps no useful directory times, and its FUSE driver (fusefat) ends
  // when asked to set one.
  if (job.MirrorVolume.TimeResolution >= kQORFatTimeResolution) return;
  const QORDirTree& tree = job.MasterTree;
  const QORJobOptions& options = job.Options;
  QORMirrorGuard guard(options.MirrorRoot);
  QORNameBuilder names(tree);
  std::u16string spelled;
  std::u16string masterPath;
  std::u16string mirrorPath;
  QORFileStatus master;
  QORFileStatus now;
  // Deepest first: setting a time changes nothing above.
  for (std::int32_t i = tree.ItemCount - 1; i >= 0; --i) {
    const QORDirTreeItem& item = *tree.Sorted.Elements[i];
    if (!item.IsDirectory()) continue;
    const std::u16string_view relativeName = names.RelativeName(item);
    masterPath.assign(options.MasterRoot).append(relativeName);
    const std::u16string_view mirrorName = job.MirrorSpelling.MirrorName(relativeName, &spelled);
    if (!QORPathStatus(masterPath, /*followLinks=*/false, &master) ||
        master.Kind != QORFileKind::Directory ||
        guard.CheckParents(mirrorName) != QORMirrorGuard::Parents::Real) {
      continue;
    }
    mirrorPath.assign(options.MirrorRoot).append(mirrorName);
    const QORScopedFile mirror(QOROpenEntry(mirrorPath, &now));
    if (mirror.Valid() && now.Kind == QORFileKind::Directory) SetTime(mirror.Get(), master, now);
  }
  QORDirHandle mirrorRoot;
  if (QORPathStatus(options.MasterRoot, /*followLinks=*/true, &master) &&
      mirrorRoot.Open(options.MirrorRoot) && mirrorRoot.Status(&now)) {
    SetTime(mirrorRoot.Entry(), master, now);
  }
}
