/*
 * Handles unfinished copies in two steps. First, the master scan's temporary-named items become
 * relative names stored on the job. Then each temporary-named mirror file is checked against that
 * list and deleted when no master entry shares its name. QORNoteMasterTemporaryNames must run
 * before QORSettleLeftovers, because the latter reads job.MasterTemporaryNames.
 */
#include "engine/leftovers.h"

#include <algorithm>
#include <string>

#include "engine/directory_chain.h"
#include "engine/job_state.h"
#include "fs/file_ops.h"

void QORNoteMasterTemporaryNames(QORJobState& job, const std::vector<std::uint32_t>& named) {
  // Replaces the list from the previous master scan rather than adding to it. name is one scratch
  // buffer reused for every RelativeName call.
  job.MasterTemporaryNames.clear();
  std::u16string name;
  for (const std::uint32_t index : named) {
    job.MasterTemporaryNames.emplace_back(
        job.MasterTree.RelativeName(job.MasterTree.Item(index), &name));
  }
}

void QORSettleLeftovers(QORJobState& job, const std::vector<std::uint32_t>& named) {
  // What a copy leaves is a file; a directory or a link of that name was
  // never made by one.
  constexpr std::uint32_t kNoFile = kQORAttrDirectory | kQORAttrReparsePoint | kQORAttrSystem;
  QORDirTree& tree = job.MirrorTree;
  QORDirectoryChain chain(job.MirrorDirectory);
  std::u16string name;
  std::u16string directory;
  for (const std::uint32_t index : named) {
    QORDirTreeItem& item = tree.Item(index);
    // Directories, links and system items are skipped, since a leftover copy is a plain file.
    if ((item.Attributes & kNoFile) != 0) continue;
    const std::u16string_view relativeName = tree.RelativeName(item, &name);
    // A master namesake makes the mirror file an ordinary entry, so it is left to the normal
    // passes.
    const bool master = std::any_of(
        job.MasterTemporaryNames.begin(), job.MasterTemporaryNames.end(),
        [&](const std::u16string& masterName) { return tree.SameName(masterName, relativeName); });
    if (master) continue;
    // The item is marked paired before the deletion is tried, so it stays out of later passes even
    // if the deletion fails.
    item.Partner = &item;  // no pass acts on it, no comparison reports it
    QORDirectoryChain::Handle parent;
    // A top-level item has no parent, so the empty relative name stands for the mirror root.
    const std::u16string_view parentName =
        item.Parent == kQORNoParent ? std::u16string_view()
                                    : tree.RelativeName(tree.Item(item.Parent), &directory);
    // The file is only removed when the chain actually opens its directory; any other result
    // leaves the file in place, unreported.
    if (chain.Find(parentName, &parent) == QORDirectoryChain::Reach::Opened) {
      parent->RemoveFile(tree.Name(item));
    }
  }
}
