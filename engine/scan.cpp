#include "engine/scan.h"

#include <memory>

#include "engine/dir_tree.h"
#include "engine/mirror_guard.h"
#include "engine/protocol.h"
#include "fs/file_ops.h"
#include "fs/file_search.h"
#include "fs/path.h"
#include "fs/temp_name.h"
#include "platform/local_time.h"

namespace {

constexpr std::u16string_view kAllEntries = u"*.*";
constexpr std::u16string_view kErrorReadingDirectory = u"Error reading directory - ";

bool IsDotEntry(std::u16string_view name) { return name == u"." || name == u".."; }

// A file under the name of a copy in progress. A directory or a link of that
// name was never made by a copy and stays an entry like any other.
bool IsLeftover(const QORFileSearchW& search) {
  constexpr std::uint32_t kNoFile = kQORAttrDirectory | kQORAttrReparsePoint | kQORAttrSystem;
  return (search.FindData.Attributes & kNoFile) == 0 && QORIsTemporaryName(search.Name);
}

std::unique_ptr<QORDirTreeItem> MakeItem(const QORFileSearchW& search) {
  auto item = std::make_unique<QORDirTreeItem>();
  const QORFindData& found = search.FindData;
  item->Attributes = found.Attributes;
  item->StoredTime = found.LastWriteTime;
  QORFileTimeToLocalTime(found.LastWriteTime, &item->LocalTime);  // stays zero on failure
  item->SizeLow = found.SizeLow();
  item->SizeHigh = found.SizeHigh();
  item->TimeIsFileTime = 1;
  if (search.SubPath.empty()) {
    item->RelativeName = search.Name;
  } else {
    item->RelativeName.reserve(search.SubPath.size() + 1 + search.Name.size());
    item->RelativeName.append(search.SubPath).append(1, kQORPathSeparator).append(search.Name);
  }
  return item;
}

}  // namespace

QORScanOutcome ScanTree(std::u16string_view root, QORDirTree& tree, bool rootRequired,
                        bool caseSensitive, QORReporter& reporter) {
  tree.ClearTree();
  QORScanOutcome outcome;
  QORFileSearchW search;
  const bool found = search.Start(root, kAllEntries, /*recursive=*/true);
  for (bool more = found; more; more = search.Advance()) {
    if (IsDotEntry(search.Name) || search.FindData.Attributes == kQORAttrVolumeLabel) continue;
    if (IsLeftover(search)) {
      outcome.Leftovers.push_back(search.RelativePath());
      continue;
    }
    std::unique_ptr<QORDirTreeItem> item = MakeItem(search);
    const QORDirTreeItem& added = *item;
    tree.AppendItem(std::move(item));
    reporter.SendCurrentItem(added.RelativeName);
  }

  outcome.RootUnlistable = search.RootUnlistable || (rootRequired && !found && !QORDirExists(root));
  if (outcome.RootUnlistable) reporter.SendLogLine(kErrorReadingDirectory, root, LogRed);
  for (std::u16string& directory : search.Unlistable) {
    if (directory.empty()) continue;  // the root, reported above
    std::u16string path(root);
    path.append(directory);
    reporter.SendLogLine(kErrorReadingDirectory, path, LogRed);
    outcome.Unlistable.push_back(std::move(directory));
  }

  reporter.SendCurrentItem(u"");
  tree.SortItems(caseSensitive);
  return outcome;
}

void RemoveLeftovers(std::u16string_view root, const std::vector<std::u16string>& leftovers) {
  QORMirrorGuard guard(root);
  std::u16string path;
  for (const std::u16string& leftover : leftovers) {
    if (guard.CheckParents(leftover) != QORMirrorGuard::Parents::Real) continue;
    path.assign(root).append(leftover);
    QORFileDelete(path);
  }
}
