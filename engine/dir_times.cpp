#include "engine/dir_times.h"

#include <string>

#include "engine/dir_tree.h"
#include "engine/directory_chain.h"
#include "engine/job_state.h"
#include "fs/dir_handle.h"
#include "fs/entry_metadata.h"
#include "fs/file_access.h"

namespace {

// Gives the mirror directory its master's time, when both are still there
// and it differs.
void SetTime(const QORDirectoryChain::Handle& master, const QORDirectoryChain::Handle& mirror) {
  QORFileStatus masterStatus;
  QORFileStatus now;
  if (master->Status(&masterStatus) && mirror->Status(&now) &&
      now.Modified != masterStatus.Modified) {
    QORFileSetExactTime(mirror->Entry(), masterStatus.Modified);
  }
}

}  // namespace

void QORSetDirectoryTimes(const QORJobState& job) {
  // FAT keeps no useful directory times, and its FUSE driver (fusefat) ends
  // when asked to set one.
  if (job.MirrorVolume.TimeResolution >= kQORFatTimeResolution) return;
  const QORDirTree& tree = job.MasterTree;
  QORDirectoryChain masterChain(job.MasterDirectory);
  QORDirectoryChain mirrorChain(job.MirrorDirectory);
  QORNameBuilder names(tree);
  std::u16string spelled;
  QORDirectoryChain::Handle master;
  QORDirectoryChain::Handle mirror;
  // Deepest first: setting a time changes nothing above. Each directory is
  // reached from its root without following a link.
  for (std::int32_t i = tree.ItemCount - 1; i >= 0; --i) {
    const QORDirTreeItem& item = *tree.Sorted.Elements[i];
    if (!item.IsDirectory()) continue;
    const std::u16string_view relativeName = names.RelativeName(item);
    const std::u16string_view mirrorName = job.MirrorSpelling.MirrorName(relativeName, &spelled);
    if (masterChain.Find(relativeName, &master) == QORDirectoryChain::Reach::Opened &&
        mirrorChain.Find(mirrorName, &mirror) == QORDirectoryChain::Reach::Opened) {
      SetTime(master, mirror);
    }
  }
  if (masterChain.Find(u"", &master) == QORDirectoryChain::Reach::Opened &&
      mirrorChain.Find(u"", &mirror) == QORDirectoryChain::Reach::Opened) {
    SetTime(master, mirror);
  }
}
