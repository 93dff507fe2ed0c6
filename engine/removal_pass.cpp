#include <string>

#include "engine/dir_permissions.h"
#include "engine/dir_tree.h"
#include "engine/job_state.h"
#include "engine/mirror_guard.h"
#include "engine/passes.h"
#include "fs/file_ops.h"
#include "fs/path.h"

namespace {

// Removes one mirror entry at a time. Every change is refused (and fails with
// its step's line) when the way from the mirror root to the entry leads through
// a link. Entries are deleted as they are: a file's own permission bits never
// stop its deletion here and are left alone, so a mirror file hard-linked to a
// file elsewhere leaves that file as it was.
class RemovalWalk {
 public:
  explicit RemovalWalk(QORJobState& job)
      : reporter_(job.Reporter),
        root_(job.Options.MirrorRoot),
        guard_(root_),
        names_(job.MirrorTree, root_) {}

  void Remove(const QORDirTreeItem& item) {
    path_.assign(names_.Path(item));
    reporter_.SendCurrentItem(path_);
    const std::u16string_view relativeName = std::u16string_view(path_).substr(root_.size());
    safe_ = guard_.CheckParents(relativeName) != QORMirrorGuard::Parents::ThroughLink;
    if (item.IsDirectory()) {
      RemoveDirectory();
    } else {
      RemoveFile();
    }
  }

 private:
  void RemoveDirectory() {
    if (QORDirExists(path_) && !(safe_ && Delete(QORDirRemove))) {
      reporter_.SendLogLine(u"Error deleting directory - ", path_, LogRed);
      return;
    }
    reporter_.SendLogLine(u"Directory is deleted - ", path_, LogPink, LineDirectoryDeleted);
  }

  void RemoveFile() {
    if (QORFileExists(path_) && !(safe_ && Delete(QORFileDelete))) {
      reporter_.SendLogLine(u"Error deleting file - ", path_, LogRed);
      return;
    }
    reporter_.SendLogLine(u"File is deleted - ", path_, LogKhaki, LineFileDeleted);
  }

  // Deletes path_; when the directory that holds it refuses even its owner,
  // opens it up for the rest of the pass and tries once more.
  bool Delete(bool (*remove)(std::u16string_view)) {
    if (remove(path_)) return true;
    const std::size_t separator = path_.rfind(kQORPathSeparator);
    // What holds the root is no mirror directory.
    if (separator == std::u16string::npos || separator + 1 < root_.size()) return false;
    const std::u16string_view parent = std::u16string_view(path_).substr(0, separator);
    return permissions_.OpenUp(parent, std::nullopt) && remove(path_);
  }

  QORReporter& reporter_;
  const std::u16string& root_;
  QORMirrorGuard guard_;
  QORNameBuilder names_;           // mirror paths
  QORDirPermissions permissions_;  // opened directories get their own bits back at the end
  std::u16string path_;            // of the entry being removed
  bool safe_ = false;              // no link on the way from the root to path_
};

}  // namespace

void RemovalPass(QORJobState& job, double start, double end) {
  QORReporter& reporter = job.Reporter;
  reporter.SendProgressIfMoved(ReportOverallProgress, start);
  const std::int32_t count = job.MirrorTree.ItemCount;
  QORDirTreeItem* const* const items = job.MirrorTree.Sorted.Elements.get();
  RemovalWalk walk(job);
  for (std::int32_t k = count - 1; k >= 0; --k) {
    reporter.SendProgressIfMoved(ReportOverallProgress,
                                 start + (end - start) * (count - 1 - k) / count);
    reporter.SendCurrentItem(u"");
    const QORDirTreeItem& item = *items[k];
    if (item.Partner != nullptr) continue;
    walk.Remove(item);
  }
  reporter.SendProgressIfMoved(ReportOverallProgress, end);
  reporter.SendCurrentItem(u"");
}
