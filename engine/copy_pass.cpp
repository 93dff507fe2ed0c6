#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dir_permissions.h"
#include "engine/dir_tree.h"
#include "engine/job_state.h"
#include "engine/link_copy.h"
#include "engine/mirror_guard.h"
#include "engine/passes.h"
#include "fs/file_access.h"
#include "fs/file_ops.h"
#include "fs/file_replace.h"
#include "fs/path.h"
#include "fs/temp_name.h"

namespace {

constexpr std::int64_t kBlockSize = 1048576;
// A copy is its owner's alone until it is complete.
constexpr std::uint32_t kPrivateFile = 0600;
// A copy at least this long waits until its data is on the disk before it takes
// its name, so a power loss cannot leave it at full length with a missing
// tail. Below this the wait costs more than the copy itself.
constexpr std::uint64_t kFlushFrom = kBlockSize;

// The copy while it is written, under a temporary name beside its destination.
// Unless it was put in place, it is closed and deleted when it goes out of
// scope, so a cancelled or failed copy leaves nothing behind.
class TemporaryCopy {
 public:
  TemporaryCopy() = default;
  ~TemporaryCopy() { Discard(); }
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;

  // directory ends in a separator.
  bool Create(std::u16string_view directory) {
    std::u16string path(directory);
    path.append(QORTemporaryName());
    file_ = QORScopedFile(QORFileCreateNew(path, kPrivateFile));
    if (file_.Valid()) path_ = std::move(path);  // only what was made here is deleted
    return file_.Valid();
  }
  QORFileHandle Get() const { return file_.Get(); }
  // Closes it and renames it over dest; false when it could not (it is gone then).
  bool PutInPlace(std::u16string_view dest) {
    file_.Close();
    if (QORFileReplace(path_, dest)) path_.clear();
    const bool placed = path_.empty();
    Discard();
    return placed;
  }
  void Discard() {
    file_.Close();
    if (!path_.empty()) QORFileDelete(path_);
    path_.clear();
  }

 private:
  QORScopedFile file_;
  std::u16string path_;  // empty when there is nothing to delete
};

// How one file's copy ended.
enum class Outcome {
  Copied,
  SourceChanged,  // the master file is shorter than the scan saw: this file fails alone
  Failed,         // a read or write failed: the pass ends
};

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
  explicit CopyWalk(QORJobState& job)
      : reporter_(job.Reporter),
        options_(job.Options),
        spelling_(job.MirrorSpelling),
        guard_(job.Options.MirrorRoot),
        masterNames_(job.MasterTree),
        carryOwner_(QORMayGiveAway()),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize)) {}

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
      MakeDirectory(names);
      return true;
    }
    return CopyFile(item, names);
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
    return NewDirectory({});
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

  void MakeDirectory(const Names& names) {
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
    if (!Safe()) return false;
    QORFileStatus existing;
    if (!QORPathStatus(dest_, /*followLinks=*/false, &existing)) return true;
    return existing.Kind == QORFileKind::Regular && !existing.SameFile(master);
  }

  // The copy is written beside its destination, in the same directory.
  bool CreateCopy(TemporaryCopy& copy, const Names& names) {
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
    TemporaryCopy copy;
    const bool mayReplace = MayReplace(master);
    if (mayReplace) MakeParent(names);
    if (!mayReplace || !CreateCopy(copy, names)) {
      reporter_.SendLogLine(u"Error creating file - ", dest_, LogRed);
      return true;
    }

    Outcome outcome = Transfer(source.Get(), copy.Get(), item.Size());
    source.Close();
    if (outcome == Outcome::Copied) outcome = Finish(copy.Get(), master, item);
    if (outcome != Outcome::Copied) {
      copy.Discard();
      if (outcome == Outcome::Failed) {
        reporter_.SendCurrentItem(u"");
        return false;
      }
      reporter_.SendProgressIfMoved(ReportItemProgress, 0);
      return true;
    }
    if (!copy.PutInPlace(dest_)) {
      reporter_.SendLogLine(u"Error creating file - ", dest_, LogRed);
      return true;
    }
    reporter_.SendProgressIfMoved(ReportItemProgress, 0);
    reporter_.SendLogLine(u"File is copied - ", dest_, LogGreen, item.Size());
    return true;
  }

  // Owner, permission bits and times of the master, and the data on the disk
  // for a long file, before the copy takes its name.
  Outcome Finish(QORFileHandle copy, const QORFileStatus& master, const QORDirTreeItem& item) {
    std::uint32_t bits = master.Permissions;
    // Bits meant for the master's group must not reach another group.
    if (carryOwner_ && !QORFileSetOwner(copy, master.Owner, master.Group)) bits &= kQOROwnerAll;
    QORFileSetPermissions(copy, bits);  // on failure it stays the owner's alone
    if (item.Size() >= kFlushFrom && !QORFileFlush(copy)) {
      reporter_.SendLogLine(u"Error writing file - ", dest_, LogRed);
      return Outcome::Failed;
    }
    if (item.TimeIsFileTime != 0) QORFileSetTime(copy, item.StoredTime);
    return Outcome::Copied;
  }

  // Pre-sizes a long copy, then moves the bytes block by block, logging a
  // failure. A short copy is not pre-sized: it is not flushed before it takes
  // its name, and a length set ahead of its data would survive a power loss
  // as a file of full length full of zeros, which "Size" takes for equal.
  Outcome Transfer(QORFileHandle source, QORFileHandle dest, std::uint64_t size) {
    if (size == 0) return Outcome::Copied;
    const auto length = static_cast<std::int64_t>(size);
    if (size >= kFlushFrom && (QORFileSeek(dest, length) != length ||
                               !QORFileSetEndOfFile(dest, length) || QORFileSeek(dest, 0) != 0)) {
      reporter_.SendLogLine(u"Error writing file - ", dest_, LogRed);
      return Outcome::Failed;
    }
    std::uint64_t remaining = size;
    double done = 0;
    while (remaining > 0) {
      const std::int64_t n = static_cast<std::int64_t>(
          std::min<std::uint64_t>(remaining, static_cast<std::uint64_t>(kBlockSize)));
      done += static_cast<double>(n);
      reporter_.SendProgressIfMoved(ReportItemProgress, done / static_cast<double>(size));
      if (QORFileRead(source, buffer_.get(), n) != n) {
        reporter_.SendLogLine(u"Error reading file - ", source_, LogRed);
        return Shrank(source, size - remaining + static_cast<std::uint64_t>(n))
                   ? Outcome::SourceChanged
                   : Outcome::Failed;
      }
      if (QORFileWrite(dest, buffer_.get(), n) != n) {
        reporter_.SendLogLine(u"Error writing file - ", dest_, LogRed);
        return Outcome::Failed;
      }
      remaining -= static_cast<std::uint64_t>(n);
    }
    return Outcome::Copied;
  }

  // After a short read: the file now ends before what was asked for, so it was
  // cut after the scan. Otherwise the read itself failed.
  static bool Shrank(QORFileHandle source, std::uint64_t wanted) {
    QORFileStatus now;
    return QORFileStatusOf(source, &now) && now.Size < wanted;
  }

  QORReporter& reporter_;
  const QORJobOptions& options_;
  const QORMirrorSpelling& spelling_;
  QORMirrorGuard guard_;
  QORNameBuilder masterNames_;     // relative names of the master items
  QORDirPermissions permissions_;  // set when the walk ends, however it ends
  const bool carryOwner_;
  std::unique_ptr<std::uint8_t[]> buffer_;  // one transfer block for the whole pass
  std::u16string source_;                   // reused path buffers
  std::u16string dest_;
  std::u16string spelled_;  // buffer of a name respelled for the mirror
  QORMirrorGuard::Parents parents_ = QORMirrorGuard::Parents::Real;
  bool rootMade_ = false;
};

}  // namespace

void CopyPass(QORJobState& job, double start, double end) {
  QORReporter& reporter = job.Reporter;
  reporter.SendProgressIfMoved(ReportOverallProgress, start);
  CopyWalk walk(job);
  const std::int32_t count = job.MasterTree.ItemCount;
  QORDirTreeItem* const* const items = job.MasterTree.Sorted.Elements.get();
  std::uint64_t planned = 0;
  std::uint64_t plannedBytes = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (items[i]->Partner != nullptr || items[i]->IsDirectory()) continue;
    ++planned;
    plannedBytes += items[i]->Size();
  }
  reporter.SendCopyPlan(planned, plannedBytes);
  for (std::int32_t i = 0; i < count; ++i) {
    reporter.SendProgressIfMoved(ReportOverallProgress, start + (end - start) * i / count);
    reporter.SendCurrentItem(u"");
    const QORDirTreeItem& item = *items[i];
    if (item.Partner != nullptr) continue;
    if (!walk.Copy(item)) return;  // a failed transfer ends the pass without its closing reports
  }
  reporter.SendProgressIfMoved(ReportOverallProgress, end);
  reporter.SendCurrentItem(u"");
}
