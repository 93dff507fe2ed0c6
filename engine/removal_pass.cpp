#include <string>

#include "engine/dir_tree.h"
#include "engine/job_state.h"
#include "engine/mirror_guard.h"
#include "engine/passes.h"
#include "fs/file_ops.h"

namespace {

// Removes one mirror entry at a time. Every change is refused (and fails with
// its step's line) when the way from the mirror root to the entry leads through
// a link.
class RemovalWalk {
 public:
  explicit RemovalWalk(QORJobState& job)
      : reporter_(job.Reporter), root_(job.Options.MirrorRoot), guard_(root_) {}

  void Remove(const QORDirTreeItem& item) {
    path_.assign(root_).append(item.RelativeName);
    reporter_.SendCurrentItem(path_);
    safe_ = guard_.CheckParents(item.RelativeName) != QORMirrorGuard::Parents::ThroughLink;
    if (item.IsDirectory()) {
      RemoveDirectory();
    } else {
      RemoveFile(item.Attributes);
    }
  }

 private:
  void RemoveDirectory() {
    if (QORDirExists(path_)) {
      if (QORGetAttr(path_) != kQORInvalidAttributes &&
          !(safe_ && QORSetAttr(path_, kQORAttrDirectory))) {
        reporter_.SendLogLine(u"Error changing directory attributes - ", path_, LogRed);
        return;
      }
      if (!(safe_ && QORDirRemove(path_))) {
        reporter_.SendLogLine(u"Error deleting directory - ", path_, LogRed);
        return;
      }
    }
    reporter_.SendLogLine(u"Directory is deleted - ", path_, LogPink);
  }

  void RemoveFile(std::uint32_t snapshotAttributes) {
    if ((snapshotAttributes & kQORAttrProtected) != 0 && !(safe_ && QORSetAttr(path_, 0))) {
      reporter_.SendLogLine(u"Error changing file attributes - ", path_, LogRed);
      return;
    }
    if (QORFileExists(path_)) {
      if (QORGetAttr(path_) != kQORInvalidAttributes && !(safe_ && QORSetAttr(path_, 0))) {
        reporter_.SendLogLine(u"Error changing file attributes - ", path_, LogRed);
        return;
      }
      if (!(safe_ && QORFileDelete(path_))) {
        reporter_.SendLogLine(u"Error deleting file - ", path_, LogRed);
        return;
      }
    }
    reporter_.SendLogLine(u"File is deleted - ", path_, LogKhaki);
  }

  QORReporter& reporter_;
  const std::u16string& root_;
  QORMirrorGuard guard_;
  std::u16string path_;  // of the entry being removed
  bool safe_ = false;    // no link on the way from the root to path_
};

}  // namespace

void RemovalPass(QORJobState& job, double start, double end) {
  QORReporter& reporter = job.Reporter;
  reporter.SendProgress(ReportOverallProgress, start);
  const std::int32_t count = job.MirrorTree.ItemCount;
  QORDirTreeItem* const* const items = job.MirrorTree.Sorted.Elements.get();
  RemovalWalk walk(job);
  for (std::int32_t k = count - 1; k >= 0; --k) {
    reporter.SendProgress(ReportOverallProgress, start + (end - start) * (count - 1 - k) / count);
    reporter.SendCurrentItem(u"");
    const QORDirTreeItem& item = *items[k];
    if (item.Partner != nullptr) continue;
    walk.Remove(item);
  }
  reporter.SendProgress(ReportOverallProgress, end);
  reporter.SendCurrentItem(u"");
}
