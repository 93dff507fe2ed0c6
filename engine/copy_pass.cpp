#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/copy_ahead.h"
#include "engine/dir_permissions.h"
#include "engine/dir_tree.h"
#include "engine/file_copy.h"
#include "engine/helper_threads.h"
#include "engine/job_state.h"
#include "engine/link_copy.h"
#include "engine/mirror_guard.h"
#include "engine/passes.h"
#include "fs/file_access.h"
#include "fs/file_ops.h"
#include "fs/file_replace.h"
#include "fs/path.h"

namespace {

// An entry's relative name on both sides: the same components, each spelled as
// its own side spells it.
struct Names {
  std::u16string_view Mirror;
  std::u16string_view Master;

  static std::u16string_view ParentOf(std::u16string_view name) {
    const std::size_t separator = name.rfind(kQORPathSeparator);
    return separator == std::u16string_view::npos ? std::u16string_view()
                                                  : name.substr(0, separator);
  }
  // The names of the directory that holds it; empty names for the root.
  Names Parent() const { return {ParentOf(Mirror), ParentOf(Master)}; }
  bool IsRoot() const { return Mirror.empty(); }
};

class CopyWalk {
 public:
  // files: the master files the pass copies, in its order, which copiers make
  // ahead of it.
  CopyWalk(QORJobState& job, std::vector<QORCopyAhead::File> files)
      : reporter_(job.Reporter),
        options_(job.Options),
        spelling_(job.MirrorSpelling),
        guard_(job.Options.MirrorRoot),
        tree_(job.MasterTree),
        masterNames_(job.MasterTree),
        carryOwner_(QORMayGiveAway()),
        ahead_(job, std::move(files), carryOwner_, QORHelperThreads()) {}

  // The pass has dealt with every item before position: the copiers may copy
  // the files up to it.
  void AllowUpTo(std::uint32_t position) { ahead_.AllowUpTo(position); }

  // False when the pass must end here.
  bool Copy(const QORDirTreeItem& item) {
    const std::u16string_view relativeName = masterNames_.RelativeName(item);
    // The mirror may spell a directory on the way differently in case.
    dest_.assign(options_.MirrorRoot).append(spelling_.MirrorName(relativeName, &spelled_));
    reporter_.SendCurrentItem(dest_);
    // Everything on the mirror side follows from dest_.
    const Names names{std::u16string_view(dest_).substr(options_.MirrorRoot.size()), relativeName};
    parents_ = guard_.CheckParents(names.Mirror);
    if (QORIsLinkItem(item)) {
      CopyLink(item, names);  // a link that fails never ends the pass
      return true;
    }
    if (item.IsDirectory()) {
      MakeDirectory(item, names);
      return true;
    }
    const std::size_t file = nextFile_++;
    const bool goOn =
        ahead_.TakeOver(file) ? CopyFile(item, names) : PutCopyInPlace(item, names, file);
    ahead_.Release(file);
    return goOn;
  }

 private:
  bool Safe() const { return parents_ != QORMirrorGuard::Parents::ThroughLink; }

  // The path of a relative name below root; "" is the root itself.
  static std::u16string PathOf(const std::u16string& root, std::u16string_view relativeName) {
    if (relativeName.empty()) return QORDelBackslash(root);
    std::u16string path(root);
    path.append(relativeName);
    return path;
  }

  // The master directory of the names; false when it is not one (any more).
  bool MasterDirectory(const Names& names, QORFileStatus* master) const {
    return QORPathStatus(PathOf(options_.MasterRoot, names.Master), /*followLinks=*/true, master) &&
           master->Kind == QORFileKind::Directory;
  }

  // Gives the mirror directory its master's permission bits (and owner),
  // keeping the owner's own rights until the pass ends. False when the owner
  // cannot work in it.
  bool GiveMasterAccess(const Names& names) {
    QORFileStatus master;
    if (!MasterDirectory(names, &master)) return true;  // nothing left to carry over
    const std::u16string path = PathOf(options_.MirrorRoot, names.Mirror);
    std::uint32_t bits = master.Permissions;
    // Bits meant for the master's group must not reach another group.
    if (carryOwner_ && !QORSetOwner(path, master.Owner, master.Group)) bits &= kQOROwnerAll;
    if (QORSetPermissions(path, bits | kQOROwnerAll)) {
      if ((bits & kQOROwnerAll) != kQOROwnerAll) permissions_.SetAtEnd(path, bits);
      return true;
    }
    // Bits the file system cannot hold (FAT) are no failure while the owner
    // may still work in the directory.
    QORFileStatus now;
    return QORPathStatus(path, /*followLinks=*/false, &now) &&
           (now.Permissions & kQOROwnerAll) == kQOROwnerAll;
  }

  // Opens up the mirror directory that holds the entry for the owner when its
  // bits refuse a change in it; true when it did, so the change may be tried again.
  bool OpenUpParent(const Names& names) {
    if (names.IsRoot()) return false;  // what holds the root is no mirror directory
    const Names parent = names.Parent();
    // The root keeps its own bits; the directories below get their master's.
    QORFileStatus master;
    const bool fromMaster = !parent.IsRoot() && MasterDirectory(parent, &master);
    return permissions_.OpenUp(PathOf(options_.MirrorRoot, parent.Mirror),
                               fromMaster ? std::optional(master.Permissions) : std::nullopt);
  }

  // Creates the mirror directory (the root for empty names) private to the
  // owner, then gives it its master's access.
  bool NewDirectory(const Names& names) {
    const std::u16string path = PathOf(options_.MirrorRoot, names.Mirror);
    const bool made = QORDirCreateNew(path, kQOROwnerAll) ||
                      (OpenUpParent(names) && QORDirCreateNew(path, kQOROwnerAll));
    return made && GiveMasterAccess(names);
  }

  bool MakeRoot() {
    if (QORDirExists(options_.MirrorRoot)) return true;
    // The directories that lead to the root are made as the platform makes them.
    QORForceDirs(QORDelBackslash(QORExtractPath(QORDelBackslash(options_.MirrorRoot))));
    if (!NewDirectory({})) return false;
    ahead_.DirectoryMade(kQORNoParent);
    return true;
  }

  // Makes the missing directories that lead to the entry, each with its
  // master's access, unless this pass already knows they are there.
  void MakeParent(const Names& names) {
    if (!rootMade_) rootMade_ = MakeRoot();
    if (parents_ == QORMirrorGuard::Parents::Real) return;
    std::vector<Names> missing;  // innermost first
    for (Names directory = names.Parent(); !directory.IsRoot(); directory = directory.Parent()) {
      QORFileStatus status;
      if (QORPathStatus(PathOf(options_.MirrorRoot, directory.Mirror), /*followLinks=*/false,
                        &status)) {
        if (status.Kind != QORFileKind::Directory) return;  // nothing is made below a file
        break;
      }
      missing.push_back(directory);
    }
    for (auto directory = missing.rbegin(); directory != missing.rend(); ++directory) {
      if (!NewDirectory(*directory)) return;
    }
    guard_.NoteDirectory(names.Parent().Mirror);
  }

  void MakeDirectory(const QORDirTreeItem& item, const Names& names) {
    QORFileStatus existing;
    const bool exists = QORPathStatus(dest_, /*followLinks=*/false, &existing);
    if (exists && existing.Kind == QORFileKind::Directory && Safe()) {
      // Already there: it gets its master's access as a new one would.
      if (GiveMasterAccess(names)) {
        guard_.NoteDirectory(names.Mirror);
        reporter_.SendLogLine(u"Directory is created - ", dest_, LogPink, LineDirectoryCreated);
      } else {
        reporter_.SendLogLine(u"Error changing directory attributes - ", dest_, LogRed);
      }
      return;
    }
    // A link, a file or anything else in its place is never taken for it.
    if (!exists && Safe()) {
      MakeParent(names);
      if (NewDirectory(names)) {
        ahead_.DirectoryMade(tree_.IndexOf(item));
        guard_.NoteDirectory(names.Mirror);
        reporter_.SendLogLine(u"Directory is created - ", dest_, LogPink, LineDirectoryCreated);
        return;
      }
    }
    reporter_.SendLogLine(u"Error creating directory - ", dest_, LogRed);
  }

  // The mirror gets a link with the master link's target text, never a copy of
  // what it points to.
  void CopyLink(const QORDirTreeItem& item, const Names& names) {
    source_.assign(options_.MasterRoot).append(names.Master);
    std::u16string target;
    bool created = Safe() && QORReadLink(source_, &target);
    if (created) {
      MakeParent(names);
      created = QORPlaceLink(target, dest_) || (OpenUpParent(names) && QORPlaceLink(target, dest_));
    }
    if (!created) {
      reporter_.SendLogLine(u"Error creating link - ", dest_, LogRed);
      return;
    }
    // Owner and time are the link's own; neither outcome makes the link less right.
    QORCopyLinkOwner(source_, dest_);
    if (item.TimeIsFileTime != 0) QORSetLinkTime(dest_, item.StoredTime);
    reporter_.SendLogLine(u"Link is created - ", dest_, LogGreen, LineLinkCreated, item.Size());
  }

  // Whether the copy may take the destination's place: nothing may be changed
  // through a link, only a file is replaced, and never by itself.
  bool MayReplace(const QORFileStatus& master) const {
    return Safe() && QORMayReplace(dest_, master);
  }

  // The copy is written beside its destination, in the same directory.
  bool CreateCopy(QORTemporaryCopy& copy, const Names& names) {
    const std::u16string_view directory =
        std::u16string_view(dest_).substr(0, dest_.rfind(kQORPathSeparator) + 1);
    return copy.Create(directory) || (OpenUpParent(names) && copy.Create(directory));
  }

  bool CopyFile(const QORDirTreeItem& item, const Names& names) {
    reporter_.SendProgressIfMoved(ReportItemProgress, 0);
    source_.assign(options_.MasterRoot).append(names.Master);
    QORScopedFile source(QORFileOpen(source_, /*forWrite=*/false));
    QORFileStatus master;
    if (!source.Valid() || !QORFileStatusOf(source.Get(), &master)) {
      reporter_.SendLogLine(u"Error opening file - ", source_, LogRed);
      return true;
    }
    QORTemporaryCopy copy;
    const bool mayReplace = MayReplace(master);
    if (mayReplace) MakeParent(names);
    if (!mayReplace || !CreateCopy(copy, names)) {
      reporter_.SendLogLine(u"Error creating file - ", dest_, LogRed);
      return true;
    }

    const std::uint64_t size = item.Size();
    double done = 0;
    std::uint64_t left = size;
    const QORTransferOutcome moved = mover_.Move(source.Get(), copy.Get(), size, [&] {
      const std::uint64_t n = std::min<std::uint64_t>(left, QORByteMover::kBlockSize);
      left -= n;
      done += static_cast<double>(n);
      reporter_.SendProgressIfMoved(ReportItemProgress, done / static_cast<double>(size));
      return true;
    });
    source.Close();
    if (moved != QORTransferOutcome::Copied) {
      copy.Discard();
      return Failed(moved);
    }
    QORGiveMastersAccess(copy.Get(), master, carryOwner_);
    if (size >= kQORFlushFrom && !QORFileFlush(copy.Get())) {
      copy.Discard();
      return Failed(QORTransferOutcome::WriteFailed);
    }
    if (item.TimeIsFileTime != 0) QORFileSetTime(copy.Get(), item.StoredTime);
    return PutInPlace(copy, item);
  }

  // The copy a copier made, or what stopped it, told as CopyFile tells it.
  bool PutCopyInPlace(const QORDirTreeItem& item, const Names& names, std::size_t file) {
    reporter_.SendProgressIfMoved(ReportItemProgress, 0);
    switch (ahead_.Wait(file, reporter_)) {
      case QORCopyAhead::Outcome::Prepared:
        break;
      case QORCopyAhead::Outcome::SourceNotOpened:
        source_.assign(options_.MasterRoot).append(names.Master);
        reporter_.SendLogLine(u"Error opening file - ", source_, LogRed);
        return true;
      case QORCopyAhead::Outcome::Shrank:
        return Failed(QORTransferOutcome::Shrank, names);
      case QORCopyAhead::Outcome::ReadFailed:
        return Failed(QORTransferOutcome::ReadFailed, names);
      case QORCopyAhead::Outcome::WriteFailed:
        return Failed(QORTransferOutcome::WriteFailed, names);
      default:  // left to the pass, or the copiers stopped before it
        return CopyFile(item, names);
    }
    QORTemporaryCopy& copy = ahead_.Copy(file);
    if (!Safe()) {
      // A directory on the way became a link since the copier looked.
      copy.Discard();
      reporter_.SendLogLine(u"Error creating file - ", dest_, LogRed);
      return true;
    }
    if (item.Size() >= kQORFlushFrom && !QORFileFlush(copy.Get())) {
      copy.Discard();
      return Failed(QORTransferOutcome::WriteFailed);
    }
    // The pass holds the directory the copies go to while they go there.
    const std::size_t nameStart = dest_.rfind(kQORPathSeparator) + 1;
    const std::u16string_view directory = std::u16string_view(dest_).substr(0, nameStart);
    if (directory != placePath_) {
      placePath_.assign(directory);
      placeDirectory_.Open(placePath_);
    }
    if (placeDirectory_.Valid()) {
      return Placed(
          copy.PutInPlace(placeDirectory_, std::u16string_view(dest_).substr(nameStart), dest_),
          item);
    }
    return PutInPlace(copy, item);
  }

  bool PutInPlace(QORTemporaryCopy& copy, const QORDirTreeItem& item) {
    return Placed(copy.PutInPlace(dest_), item);
  }

  bool Placed(bool placed, const QORDirTreeItem& item) {
    if (!placed) {
      reporter_.SendLogLine(u"Error creating file - ", dest_, LogRed);
      return true;
    }
    reporter_.SendProgressIfMoved(ReportItemProgress, 0);
    reporter_.SendLogLine(u"File is copied - ", dest_, LogGreen, LineFileCopied, item.Size());
    return true;
  }

  // Logs a transfer that did not end in a copy; false when the pass ends here.
  // A master file cut short since the scan fails alone.
  bool Failed(QORTransferOutcome outcome, const Names& names) {
    source_.assign(options_.MasterRoot).append(names.Master);
    return Failed(outcome);
  }
  bool Failed(QORTransferOutcome outcome) {
    if (outcome == QORTransferOutcome::WriteFailed) {
      reporter_.SendLogLine(u"Error writing file - ", dest_, LogRed);
    } else {
      reporter_.SendLogLine(u"Error reading file - ", source_, LogRed);
    }
    if (outcome == QORTransferOutcome::Shrank) {
      reporter_.SendProgressIfMoved(ReportItemProgress, 0);
      return true;
    }
    reporter_.SendCurrentItem(u"");
    return false;
  }

  QORReporter& reporter_;
  const QORJobOptions& options_;
  const QORMirrorSpelling& spelling_;
  QORMirrorGuard guard_;
  const QORDirTree& tree_;         // the master snapshot
  QORNameBuilder masterNames_;     // relative names of the master items
  QORDirPermissions permissions_;  // set when the walk ends, however it ends
  const bool carryOwner_;
  QORByteMover mover_;           // one transfer block for the whole pass
  QORDirHandle placeDirectory_;  // where the last copy made ahead was put in place
  std::u16string placePath_;
  // Declared after permissions_: the copiers stop, and their unfinished
  // copies go, before the directories get their final bits.
  QORCopyAhead ahead_;
  std::size_t nextFile_ = 0;  // the index in ahead_'s files of the next file
  std::u16string source_;     // reused path buffers
  std::u16string dest_;
  std::u16string spelled_;  // buffer of a name respelled for the mirror
  QORMirrorGuard::Parents parents_ = QORMirrorGuard::Parents::Real;
  bool rootMade_ = false;
};

}  // namespace

void CopyPass(QORJobState& job, double start, double end) {
  QORReporter& reporter = job.Reporter;
  reporter.SendProgressIfMoved(ReportOverallProgress, start);
  const std::int32_t count = job.MasterTree.ItemCount;
  QORDirTreeItem* const* const items = job.MasterTree.Sorted.Elements.get();
  std::uint64_t planned = 0;
  std::uint64_t plannedBytes = 0;
  std::vector<QORCopyAhead::File> files;
  // Where the directories the pass makes lie: the copiers wait at each.
  std::vector<std::uint32_t> directories;
  for (std::int32_t i = 0; i < count; ++i) {
    const QORDirTreeItem& item = *items[i];
    if (item.Partner != nullptr) continue;
    if (item.IsDirectory()) {
      directories.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    ++planned;
    plannedBytes += item.Size();
    if (!QORIsLinkItem(item)) files.push_back({&item, static_cast<std::uint32_t>(i)});
  }
  directories.push_back(static_cast<std::uint32_t>(count));
  reporter.SendCopyPlan(planned, plannedBytes);
  CopyWalk walk(job, std::move(files));
  auto nextDirectory = directories.begin();
  walk.AllowUpTo(*nextDirectory);
  for (std::int32_t i = 0; i < count; ++i) {
    reporter.SendProgressIfMoved(ReportOverallProgress, start + (end - start) * i / count);
    reporter.SendCurrentItem(u"");
    const QORDirTreeItem& item = *items[i];
    if (item.Partner != nullptr) continue;
    if (!walk.Copy(item)) return;  // a failed transfer ends the pass without its closing reports
    if (static_cast<std::uint32_t>(i) == *nextDirectory) walk.AllowUpTo(*++nextDirectory);
  }
  reporter.SendProgressIfMoved(ReportOverallProgress, end);
  reporter.SendCurrentItem(u"");
}
