#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/copy_ahead.h"
#include "engine/dir_permissions.h"
#include "engine/dir_tree.h"
#include "engine/dir_times.h"
#include "engine/entry_access.h"
#include "engine/file_copy.h"
#include "engine/helper_threads.h"
#include "engine/job_state.h"
#include "engine/link_copy.h"
#include "engine/mirror_guard.h"
#include "engine/passes.h"
#include "fs/dir_handle.h"
#include "fs/entry_metadata.h"
#include "fs/file_access.h"
#include "fs/file_ops.h"
#include "fs/file_replace.h"
#include "fs/path.h"
#include "fs/temp_name.h"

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
  // linkTo: the files that are further names of a file copied before them,
  // each with that file's item.
  CopyWalk(QORJobState& job, std::vector<QORCopyAhead::File> files,
           std::unordered_map<const QORDirTreeItem*, const QORDirTreeItem*> linkTo)
      : reporter_(job.Reporter),
        linkTo_(std::move(linkTo)),
        options_(job.Options),
        spelling_(job.MirrorSpelling),
        guard_(job.Options.MirrorRoot),
        tree_(job.MasterTree),
        masterNames_(job.MasterTree),
        carryOwner_(QORMayGiveAway()),
        rule_(QORAccessRule::For(job.MirrorVolume, carryOwner_)),
        renameKeepsTime_(job.MirrorVolume.RenameKeepsTime),
        ahead_(job, std::move(files), carryOwner_, QORHelperThreads()) {
    for (const auto& [further, first] : linkTo_) firstNames_.insert(first);
  }

  // The pass has dealt with every item before position: the copiers may copy
  // the files up to it.
  void AllowUpTo(std::uint32_t position) { ahead_.AllowUpTo(position); }

  // Gives the mirror entry of an item found equal but for who may use it
  // its master's access, in place, without copying its data.
  void ChangeAccess(const QORDirTreeItem& item) {
    const std::u16string_view relativeName = masterNames_.RelativeName(item);
    dest_.assign(options_.MirrorRoot).append(spelling_.MirrorName(relativeName, &spelled_));
    reporter_.SendCurrentItem(dest_);
    const std::u16string_view mirrorName = std::u16string_view(dest_).substr(options_.MirrorRoot.size());
    parents_ = guard_.CheckParents(mirrorName);
    QORFileStatus status;
    // A mirror that lacks the entry (a kept result applied to another mirror)
    // has nothing to change, as it has nothing to keep of an equal entry.
    if (parents_ == QORMirrorGuard::Parents::Incomplete ||
        (parents_ == QORMirrorGuard::Parents::Real &&
         !QORPathStatus(dest_, /*followLinks=*/false, &status))) {
      return;
    }
    QORScopedFile entry;
    if (parents_ == QORMirrorGuard::Parents::Real) entry = QORScopedFile(QOROpenEntry(dest_, &status));
    const bool isDirectory = item.IsDirectory();
    const QORAccess& access = tree_.Access.Get(item.Access);
    const QORAccessControl& lists = access.Lists == 0 ? kNoLists : tree_.Access.Lists(access);
    const std::uint32_t bits = QORMirrorMode(access.Mode, rule_.Owners, rule_.Lists, lists);
    // A directory keeps its owner's rights while the pass may still work in it.
    const bool shut = isDirectory && (bits & kQOROwnerAll) != kQOROwnerAll;
    const bool kindKept =
        entry.Valid() && (status.Kind == QORFileKind::Directory) == isDirectory;
    if (!kindKept || !QORApplyAccess(entry.Get(), access, lists, isDirectory, rule_,
                                     shut ? bits | kQOROwnerAll : bits)) {
      reporter_.SendLogLine(isDirectory ? u"Error changing directory attributes - "
                                        : u"Error changing file attributes - ",
                            dest_, LogRed);
      return;
    }
    if (shut) permissions_.SetAtEnd(dest_, bits);
    reporter_.SendLogLine(u"Attributes are changed - ", dest_, LogGreen);
  }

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
    if (const auto first = linkTo_.find(&item); first != linkTo_.end()) {
      return LinkToCopy(item, names, *first->second);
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

  // Gives the mirror directory what its master directory carries (owner,
  // bits, lists, attributes), keeping the owner's own rights until the pass
  // ends. False when the owner cannot work in it.
  bool GiveMasterAccess(const Names& names) {
    QORDirHandle master;
    QORFileStatus masterStatus;
    if (!master.Open(PathOf(options_.MasterRoot, names.Master)) || !master.Status(&masterStatus)) {
      return true;  // nothing left to carry over
    }
    const std::u16string path = PathOf(options_.MirrorRoot, names.Mirror);
    QORFileStatus now;
    QORDirHandle root;  // the user's choice, which may be a link
    const QORScopedFile entry(names.IsRoot() ? kQORInvalidHandle : QOROpenEntry(path, &now));
    const QORFileHandle mirror = names.IsRoot() && root.Open(path) ? root.Entry() : entry.Get();
    if (mirror == kQORInvalidHandle || !QORFileStatusOf(mirror, &now) ||
        now.Kind != QORFileKind::Directory) {
      return false;
    }
    QORCarryAccess(mirror, master.Entry(), masterStatus, /*directory=*/true, carryOwner_);
    // What the carrying left: the master's bits, or fewer where a group or a
    // list could not be carried; the file system may hold none at all (FAT),
    // which is no failure while the owner may still work in the directory.
    if (!QORFileStatusOf(mirror, &now)) return false;
    const std::uint32_t bits = now.Permissions | (now.SpecialBits & kQORSetIdBits);
    if ((bits & kQOROwnerAll) == kQOROwnerAll) return true;
    if (QORFileSetPermissionsWithSetId(mirror, bits | kQOROwnerAll)) {
      permissions_.SetAtEnd(path, bits);
      return true;
    }
    return false;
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
        reporter_.SendLogLine(u"Directory is created - ", dest_, LogPink);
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
        reporter_.SendLogLine(u"Directory is created - ", dest_, LogPink);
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
    reporter_.SendLogLine(u"Link is created - ", dest_, LogGreen, item.Size());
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
    const QORTransferOutcome moved = mover_.Move(
        source.Get(), copy.Get(), size,
        [&] {
          const std::uint64_t n = std::min<std::uint64_t>(left, QORByteMover::kBlockSize);
          left -= n;
          done += static_cast<double>(n);
          reporter_.SendProgressIfMoved(ReportItemProgress, done / static_cast<double>(size));
          return true;
        },
        QORHasHoles(master));
    if (moved != QORTransferOutcome::Copied) {
      copy.Discard();
      return Failed(moved);
    }
    QORCarryAccess(copy.Get(), source.Get(), master, /*directory=*/false, carryOwner_);
    source.Close();
    if (size >= kQORFlushFrom && !QORFileFlush(copy.Get())) {
      copy.Discard();
      return Failed(QORTransferOutcome::WriteFailed);
    }
    QORFileSetExactTime(copy.Get(), master.Modified);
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
    // A copy that takes its place is logged: a cancellation that came first
    // keeps it out (it is deleted with the copies not placed).
    reporter_.ThrowIfCanceled();
    if (placeDirectory_.Valid()) {
      return Placed(
          copy.PutInPlace(placeDirectory_, std::u16string_view(dest_).substr(nameStart), dest_),
          item);
    }
    return PutInPlace(copy, item);
  }

  bool PutInPlace(QORTemporaryCopy& copy, const QORDirTreeItem& item) {
    reporter_.ThrowIfCanceled();
    return Placed(copy.PutInPlace(dest_), item);
  }

  // A further name of a master file this pass copied: the mirror gets a
  // further name of that copy, as the master has. Should the first copy not
  // be there, the file is copied as any other.
  bool LinkToCopy(const QORDirTreeItem& item, const Names& names, const QORDirTreeItem& first) {
    const auto copied = copiedAt_.find(&first);
    if (copied == copiedAt_.end()) return CopyFile(item, names);
    const std::u16string& firstPath = copied->second;
    const std::size_t firstName = firstPath.rfind(kQORPathSeparator) + 1;
    const std::size_t nameStart = dest_.rfind(kQORPathSeparator) + 1;
    const std::u16string_view name = std::u16string_view(dest_).substr(nameStart);
    QORDirHandle from;
    QORDirHandle to;
    QORFileStatus existing;
    bool linked = false;
    if (Safe() && from.Open(std::u16string_view(firstPath).substr(0, firstName)) &&
        (MakeParent(names), to.Open(std::u16string_view(dest_).substr(0, nameStart)))) {
      const std::u16string_view fromName = std::u16string_view(firstPath).substr(firstName);
      if (!to.EntryStatus(name, &existing)) {
        linked = to.LinkFrom(from, fromName, name);
      } else if (existing.Kind == QORFileKind::Regular) {
        // The file there is replaced in one step, never deleted first.
        const std::u16string temporary = QORTemporaryName();
        linked = to.LinkFrom(from, fromName, temporary) &&
                 (to.Rename(temporary, name) || (to.DeleteFile(temporary), false));
      }
    }
    if (!linked) {
      reporter_.SendLogLine(u"Error creating file - ", dest_, LogRed);
      return true;
    }
    reporter_.SendLogLine(u"File is copied - ", dest_, LogGreen, item.Size());
    return true;
  }

  bool Placed(bool placed, const QORDirTreeItem& item) {
    if (!placed) {
      reporter_.SendLogLine(u"Error creating file - ", dest_, LogRed);
      return true;
    }
    if (firstNames_.contains(&item)) copiedAt_.emplace(&item, dest_);
    if (!renameKeepsTime_ && item.TimeIsFileTime != 0) {
      // The rename gave the copy a time of its own: it gets its master's again.
      QORFileStatus placedStatus;
      const QORScopedFile placedCopy(QOROpenEntry(dest_, &placedStatus));
      if (placedCopy.Valid()) QORFileSetExactTime(placedCopy.Get(), QORExactTimeOf(item.StoredTime));
    }
    reporter_.SendProgressIfMoved(ReportItemProgress, 0);
    reporter_.SendLogLine(u"File is copied - ", dest_, LogGreen, item.Size());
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
  // Further names of files copied before them, and where the first names'
  // copies went.
  const std::unordered_map<const QORDirTreeItem*, const QORDirTreeItem*> linkTo_;
  std::unordered_set<const QORDirTreeItem*> firstNames_;
  std::unordered_map<const QORDirTreeItem*, std::u16string> copiedAt_;
  const QORJobOptions& options_;
  const QORMirrorSpelling& spelling_;
  QORMirrorGuard guard_;
  const QORDirTree& tree_;         // the master snapshot
  QORNameBuilder masterNames_;     // relative names of the master items
  QORDirPermissions permissions_;  // set when the walk ends, however it ends
  const bool carryOwner_;
  const QORAccessRule rule_;
  const bool renameKeepsTime_;
  const QORAccessControl kNoLists;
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



// The names of one master file beyond the first that the pass copies, each
// with that first: the copy gives them one file in the mirror too.
std::unordered_map<const QORDirTreeItem*, const QORDirTreeItem*> FurtherNames(
    const QORDirTree& tree) {
  std::unordered_map<const QORDirTreeItem*, const QORDirTreeItem*> furtherNames;
  if (tree.LinkedFiles.empty()) return furtherNames;
  struct Name {
    std::uint64_t Device;
    std::uint64_t Inode;
    const QORDirTreeItem* Item;
  };
  std::vector<Name> names;
  for (const QORDirTree::LinkedFile& file : tree.LinkedFiles) {
    const QORDirTreeItem& item = tree.Item(file.Index);
    if (item.Partner == nullptr) names.push_back({file.Device, file.Inode, &item});
  }
  // The pass copies in name order: the first name of each file comes first.
  std::unordered_map<const QORDirTreeItem*, std::int32_t> position;
  for (std::int32_t i = 0; i < tree.ItemCount; ++i) {
    if (tree.Sorted.Elements[i]->Partner == nullptr) {
      position.emplace(tree.Sorted.Elements[i], i);
    }
  }
  std::erase_if(names, [&](const Name& name) { return !position.contains(name.Item); });
  std::sort(names.begin(), names.end(), [&](const Name& a, const Name& b) {
    return std::tie(a.Device, a.Inode) != std::tie(b.Device, b.Inode)
               ? std::tie(a.Device, a.Inode) < std::tie(b.Device, b.Inode)
               : position[a.Item] < position[b.Item];
  });
  for (std::size_t k = 1; k < names.size(); ++k) {
    const Name& first = names[k - 1];
    if (names[k].Device == first.Device && names[k].Inode == first.Inode) {
      const auto leader = furtherNames.find(first.Item);
      furtherNames.emplace(names[k].Item, leader == furtherNames.end() ? first.Item : leader->second);
    }
  }
  return furtherNames;
}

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
  std::unordered_map<const QORDirTreeItem*, const QORDirTreeItem*> linkTo =
      FurtherNames(job.MasterTree);
  for (std::int32_t i = 0; i < count; ++i) {
    const QORDirTreeItem& item = *items[i];
    if (item.Partner != nullptr) continue;
    if (item.IsDirectory()) {
      directories.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    ++planned;
    plannedBytes += item.Size();
    if (!QORIsLinkItem(item) && !linkTo.contains(&item)) {
      files.push_back({&item, static_cast<std::uint32_t>(i)});
    }
  }
  directories.push_back(static_cast<std::uint32_t>(count));
  reporter.SendCopyPlan(planned, plannedBytes);
  bool ended = false;
  {
    CopyWalk walk(job, std::move(files), std::move(linkTo));
    auto nextDirectory = directories.begin();
    walk.AllowUpTo(*nextDirectory);
    for (std::int32_t i = 0; i < count && !ended; ++i) {
      reporter.SendProgressIfMoved(ReportOverallProgress, start + (end - start) * i / count);
      reporter.SendCurrentItem(u"");
      const QORDirTreeItem& item = *items[i];
      if (item.Partner != nullptr) {
        if (item.AccessDiffers != 0) walk.ChangeAccess(item);
      } else {
        ended = !walk.Copy(item);  // a failed transfer ends the pass
      }
      if (static_cast<std::uint32_t>(i) == *nextDirectory) walk.AllowUpTo(*++nextDirectory);
    }
  }
  // Every entry is in place: the directories' times are their masters' again.
  QORSetDirectoryTimes(job);
  if (ended) return;  // without the pass's closing reports
  reporter.SendProgressIfMoved(ReportOverallProgress, end);
  reporter.SendCurrentItem(u"");
}
