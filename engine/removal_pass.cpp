#include <string>

#include "engine/dir_permissions.h"
#include "engine/dir_tree.h"
#include "engine/directory_chain.h"
#include "engine/job_state.h"
#include "engine/passes.h"
#include "engine/test_hooks.h"
#include "fs/file_access.h"
#include "fs/path.h"
#include "platform/system_error.h"

namespace {

// Removes one mirror entry at a time, each through a handle on the directory
// that holds it, reached from the mirror root without following a link: a
// link that took a directory's place since the scan fails the entries below
// it with their lines, and nothing outside the mirror is ever reached.
// Entries are deleted as they are: a file's own permission bits never stop
// its deletion here and are left alone, so a mirror file hard-linked to a file
// elsewhere leaves that file as it was.
class RemovalWalk {
 public:
  explicit RemovalWalk(QORJobState& job)
      : reporter_(job.Reporter),
        kept_(job.Kept),
        rootLength_(job.Options.MirrorRoot.size()),
        chain_(job.MirrorDirectory),
        names_(job.MirrorTree, job.Options.MirrorRoot),
        permissions_(job.MirrorDirectory) {}

  void Remove(const QORDirTreeItem& item) {
    path_.assign(names_.Path(item));
    reporter_.SendCurrentItem(path_);
    relativeName_ = std::u16string_view(path_).substr(rootLength_);
    QORTestPoint(QORTestStep::MirrorEntryRemoval, relativeName_);
    const std::size_t separator = relativeName_.rfind(kQORPathSeparator);
    parentName_ = separator == std::u16string_view::npos ? std::u16string_view()
                                                         : relativeName_.substr(0, separator);
    name_ = relativeName_.substr(separator == std::u16string_view::npos ? 0 : separator + 1);
    // A directory goes once what it held has gone, kept or not.
    if (item.IsDirectory()) {
      Remove(QORFileKind::Directory, &RemovalWalk::RemoveDirectory, u"Directory is deleted - ",
             u"Error deleting directory - ", LogPink, LineDirectoryDeleted);
    } else if (kept_.Keeps()) {
      Remove(QORFileKind::Regular, &RemovalWalk::MoveAside, kept_.MovedText(),
             kept_.MoveFailedText(), LogKhaki, LineFileDeleted);
    } else {
      Remove(QORFileKind::Regular, &RemovalWalk::RemoveFile, u"File is deleted - ",
             u"Error deleting file - ", LogKhaki, LineFileDeleted);
    }
  }

 private:
  using Removal = bool (RemovalWalk::*)(const QORDirHandle& parent) const;

  bool RemoveDirectory(const QORDirHandle& parent) const { return parent.RemoveDirectory(name_); }
  bool RemoveFile(const QORDirHandle& parent) const { return parent.RemoveFile(name_); }
  // Into the versions folder or the trash: moved, or gone meanwhile.
  bool MoveAside(const QORDirHandle& parent) const {
    const QORSetAside outcome = kept_.Move(parent.Entry(), name_, relativeName_);
    return outcome == QORSetAside::Moved || outcome == QORSetAside::Missing;
  }

  // An entry that is gone already counts as deleted. One whose kind changed
  // since the scan (a directory where a file was, a link where a directory
  // was) is no longer the entry the pass is to remove.
  void Remove(QORFileKind kind, Removal remove, std::u16string_view done,
              std::u16string_view failed, std::int32_t doneColour, LogLineKind doneKind) {
    QORDirectoryChain::Handle parent;
    const QORDirectoryChain::Reach reach = chain_.Find(parentName_, &parent);
    bool removed = reach == QORDirectoryChain::Reach::Missing;
    int error = 0;  // why it is still there
    if (reach == QORDirectoryChain::Reach::Opened) {
      QORFileStatus status;
      if (!parent->EntryStatus(name_, &status)) {
        removed = true;
      } else if ((status.Kind == QORFileKind::Directory) == (kind == QORFileKind::Directory)) {
        removed = Delete(*parent, remove, &error);
      } else {
        error = kQORErrorChanged;
      }
    } else if (reach == QORDirectoryChain::Reach::Blocked) {
      error = QORLastErrorCode();  // a link or a file on the way, or a directory shut
    }
    if (!removed) {
      reporter_.SendErrorLine(failed, path_, QORErrorText(error));
      return;
    }
    // Done: said whatever the cancel flag holds, the next report notices it.
    reporter_.PostLogLine(done, path_, doneColour, doneKind);
  }

  // When the directory that holds the entry refuses even its owner, opens it
  // up for the rest of the pass and tries once more.
  // error: the system's code when it refuses.
  bool Delete(const QORDirHandle& parent, Removal remove, int* error) {
    if ((this->*remove)(parent)) return true;
    *error = QORLastErrorCode();
    if (!permissions_.OpenUp(parent, parentName_, std::nullopt)) return false;
    if ((this->*remove)(parent)) return true;
    *error = QORLastErrorCode();
    return false;
  }

  QORReporter& reporter_;
  QORKeptVersions& kept_;
  const std::size_t rootLength_;
  QORDirectoryChain chain_;
  QORNameBuilder names_;  // mirror paths
  // Declared after chain_: opened directories get their own bits back at the end.
  QORDirPermissions permissions_;
  std::u16string path_;  // of the entry being removed
  std::u16string_view relativeName_;
  std::u16string_view parentName_;
  std::u16string_view name_;
};

// True when relativeName is the directory at place, or lies inside it.
bool Within(std::u16string_view relativeName, std::u16string_view place) {
  return relativeName.starts_with(place) &&
         (relativeName.size() == place.size() || relativeName[place.size()] == kQORPathSeparator);
}

}  // namespace

void RemovalPass(QORJobState& job, double start, double end) {
  QORReporter& reporter = job.Reporter;
  reporter.SendProgressIfMoved(ReportOverallProgress, start);
  const std::int32_t count = job.MirrorTree.ItemCount;
  QORDirTreeItem* const* const items = job.MirrorTree.Sorted.Elements.get();
  RemovalWalk walk(job);
  // A trash inside the mirror, which a kept compare result may hold, stays.
  const std::u16string_view trash = job.Kept.PlaceInMirror();
  QORNameBuilder names(job.MirrorTree);
  for (std::int32_t k = count - 1; k >= 0; --k) {
    reporter.SendProgressIfMoved(ReportOverallProgress,
                                 start + (end - start) * (count - 1 - k) / count);
    reporter.SendCurrentItem(u"");
    const QORDirTreeItem& item = *items[k];
    // A file the master has in another version is replaced by the copy pass.
    if (item.Partner != nullptr || item.Replaced != 0) continue;
    // A directory that holds excluded entries stays with them.
    if (item.HoldsExcluded != 0) continue;
    if (!trash.empty() && Within(names.RelativeName(item), trash)) continue;
    walk.Remove(item);
  }
  reporter.SendProgressIfMoved(ReportOverallProgress, end);
  reporter.SendCurrentItem(u"");
}
