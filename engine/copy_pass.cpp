#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/copy_ahead.h"
#include "engine/dir_permissions.h"
#include "engine/dir_tree.h"
#include "engine/directory_chain.h"
#include "engine/file_copy.h"
#include "engine/helper_threads.h"
#include "engine/job_state.h"
#include "engine/link_copy.h"
#include "engine/passes.h"
#include "engine/test_hooks.h"
#include "fs/file_access.h"
#include "fs/file_ops.h"
#include "fs/file_replace.h"
#include "fs/path.h"

namespace {

using Handle = QORDirectoryChain::Handle;
using Reach = QORDirectoryChain::Reach;

std::u16string_view ParentOf(std::u16string_view name) {
  const std::size_t separator = name.rfind(kQORPathSeparator);
  return separator == std::u16string_view::npos ? std::u16string_view() : name.substr(0, separator);
}

std::u16string_view NameOf(std::u16string_view name) {
  const std::size_t separator = name.rfind(kQORPathSeparator);
  return separator == std::u16string_view::npos ? name : name.substr(separator + 1);
}

// The leading part of name that has as many components as model has.
std::u16string_view SameDepth(std::u16string_view name, std::u16string_view model) {
  if (model.empty()) return {};
  std::size_t end = 0;
  for (std::size_t separators = std::count(model.begin(), model.end(), kQORPathSeparator);;
       --separators) {
    end = name.find(kQORPathSeparator, end == 0 ? 0 : end + 1);
    if (end == std::u16string_view::npos || separators == 0) break;
  }
  return name.substr(0, end);
}

// An entry's relative name on both sides: the same components, each spelled as
// its own side spells it.
struct Names {
  std::u16string_view Mirror;
  std::u16string_view Master;

  // The names of the directory that holds it; empty names for the root.
  Names Parent() const { return {ParentOf(Mirror), ParentOf(Master)}; }
  bool IsRoot() const { return Mirror.empty(); }
};

// Every change in the mirror goes through a handle on the directory it
// happens in, and every master entry is read through one, each reached from
// its root without following a link. What no longer matches the scan (a link
// where a directory was) fails with the entry's line.
class CopyWalk {
 public:
  // files: the master files the pass copies, in its order, which copiers make
  // ahead of it.
  CopyWalk(QORJobState& job, std::vector<QORCopyAhead::File> files)
      : reporter_(job.Reporter),
        options_(job.Options),
        spelling_(job.MirrorSpelling),
        tree_(job.MasterTree),
        masterNames_(job.MasterTree),
        masterChain_(job.MasterDirectory),
        mirrorChain_(job.MirrorDirectory),
        permissions_(job.MirrorDirectory),
        carryOwner_(QORMayGiveAway()),
        ahead_(job, std::move(files), carryOwner_, QORHelperThreads()) {
    if (job.MirrorRootMade) {
      // The job made the root: it gets its master's access, as a directory
      // the pass makes does, and holds nothing the copiers need to look at.
      if (job.MirrorDirectory != nullptr) GiveMasterAccess(*job.MirrorDirectory, {});
      ahead_.DirectoryMade(kQORNoParent);
    }
  }

  // The pass has dealt with every item before position: the copiers may copy
  // the files up to it.
  void AllowUpTo(std::uint32_t position) { ahead_.AllowUpTo(position); }

  // False when the pass must end here.
  bool Copy(const QORDirTreeItem& item) {
    const std::u16string_view relativeName = masterNames_.RelativeName(item);
    // The mirror may spell a directory on the way, or a file it replaces,
    // differently in case.
    dest_.assign(options_.MirrorRoot).append(spelling_.MirrorName(relativeName, &spelled_));
    reporter_.SendCurrentItem(dest_);
    // Everything on the mirror side follows from dest_.
    const Names names{std::u16string_view(dest_).substr(options_.MirrorRoot.size()), relativeName};
    source_.assign(options_.MasterRoot).append(names.Master);
    if (QORIsLinkItem(item)) return CopyLink(item, names);
    if (item.IsDirectory()) return MakeDirectory(item, names);
    const std::size_t file = nextFile_++;
    const bool goOn =
        ahead_.TakeOver(file) ? CopyFile(item, names) : PutCopyInPlace(item, names, file);
    ahead_.Release(file);
    return goOn;
  }

 private:
  // Logs a failure of the entry; false when what the system said of the
  // failed call ends the pass (a full disk, an I/O error). Asked right after
  // the call, before any other.
  bool Fails(std::u16string_view line, std::u16string_view path) {
    const bool endsPass = QORLastFailureScope() == QORFailureScope::Device;
    reporter_.SendLogLine(line, path, LogRed);
    return !endsPass;
  }

  // The master directory of the names; false when it is not one (any more).
  bool MasterDirectory(std::u16string_view masterName, QORFileStatus* master) {
    Handle directory;
    return masterChain_.Find(masterName, &directory) == Reach::Opened && directory->Status(master);
  }

  // Gives the mirror directory held by directory the permission bits (and
  // owner) of its master, keeping the owner's own rights until the pass ends.
  // False when the owner cannot work in it.
  bool GiveMasterAccess(const QORDirHandle& directory, const Names& names) {
    QORFileStatus master;
    if (!MasterDirectory(names.Master, &master)) return true;  // nothing left to carry over
    std::uint32_t bits = master.Permissions;
    // Bits meant for the master's group must not reach another group.
    if (carryOwner_ && !directory.SetOwner(master.Owner, master.Group)) bits &= kQOROwnerAll;
    if (directory.SetPermissions(bits | kQOROwnerAll)) {
      if ((bits & kQOROwnerAll) != kQOROwnerAll)
        permissions_.SetAtEnd(directory, names.Mirror, bits);
      return true;
    }
    // Bits the file system cannot hold (FAT) are no failure while the owner
    // may still work in the directory.
    QORFileStatus now;
    return directory.Status(&now) && (now.Permissions & kQOROwnerAll) == kQOROwnerAll;
  }

  // Opens up the mirror directory held by directory (the one of names) for
  // the owner when its bits refuse a change in it; true when it did, so the
  // change may be tried again. The root keeps its own bits; the directories
  // below get their master's.
  bool OpenUp(const QORDirHandle& directory, const Names& names) {
    QORFileStatus master;
    const bool fromMaster = !names.IsRoot() && MasterDirectory(names.Master, &master);
    return permissions_.OpenUp(directory, names.Mirror,
                               fromMaster ? std::optional(master.Permissions) : std::nullopt);
  }

  // Makes the directory name in parent (of the names given), its owner's
  // alone at first, then opens it and gives it its master's access.
  Handle NewDirectory(const QORDirHandle& parent, const Names& names) {
    const std::u16string_view name = NameOf(names.Mirror);
    if (!parent.CreateDirectory(name, kQOROwnerAll) &&
        !(OpenUp(parent, names.Parent()) && parent.CreateDirectory(name, kQOROwnerAll))) {
      return nullptr;
    }
    return OpenForChange(parent, names);
  }

  // Opens the mirror directory of names in parent to give it its master's
  // access; null when that cannot be done.
  Handle OpenForChange(const QORDirHandle& parent, const Names& names) {
    QORTestPoint(QORTestStep::MirrorDirectoryChange, names.Mirror);
    auto directory = std::make_shared<QORDirHandle>();
    if (directory->OpenBelow(parent, NameOf(names.Mirror)) != Reach::Opened ||
        !GiveMasterAccess(*directory, names)) {
      return nullptr;
    }
    return directory;
  }

  // The mirror directory that holds the entry, with each directory missing
  // on the way made with its master's access.
  Reach MirrorParent(const Names& names, Handle* parent) {
    return mirrorChain_.FindMaking(
        names.Parent().Mirror, parent,
        [&](const QORDirHandle& above, std::u16string_view, std::u16string_view mirrorName) {
          return NewDirectory(above, {mirrorName, SameDepth(names.Master, mirrorName)}) != nullptr;
        });
  }

  bool MakeDirectory(const QORDirTreeItem& item, const Names& names) {
    Handle parent;
    if (MirrorParent(names, &parent) != Reach::Opened) {
      return Fails(u"Error creating directory - ", dest_);
    }
    QORFileStatus existing;
    if (parent->EntryStatus(NameOf(names.Mirror), &existing)) {
      // Already there: it gets its master's access as a new one would. A
      // link, a file or anything else in its place is never taken for it.
      if (existing.Kind != QORFileKind::Directory) {
        reporter_.SendLogLine(u"Error creating directory - ", dest_, LogRed);
        return true;
      }
      if (OpenForChange(*parent, names) == nullptr) {
        return Fails(u"Error changing directory attributes - ", dest_);
      }
    } else {
      if (NewDirectory(*parent, names) == nullptr)
        return Fails(u"Error creating directory - ", dest_);
      ahead_.DirectoryMade(tree_.IndexOf(item));
    }
    reporter_.PostLogLine(u"Directory is created - ", dest_, LogPink);
    return true;
  }

  // The mirror gets a link with the master link's target text, never a copy of
  // what it points to; owner and time are the link's own. A link that fails
  // never ends the pass.
  bool CopyLink(const QORDirTreeItem& item, const Names& names) {
    Handle master;
    Handle parent;
    std::u16string target;
    QORFileStatus link;
    const std::u16string_view name = NameOf(names.Mirror);
    if (masterChain_.Find(names.Parent().Master, &master) != Reach::Opened ||
        !master->ReadLink(NameOf(names.Master), &target) ||
        !master->EntryStatus(NameOf(names.Master), &link) ||
        MirrorParent(names, &parent) != Reach::Opened ||
        !(QORPlaceLink(*parent, target, name) ||
          (OpenUp(*parent, names.Parent()) && QORPlaceLink(*parent, target, name)))) {
      reporter_.SendLogLine(u"Error creating link - ", dest_, LogRed);
      return true;
    }
    // Neither outcome makes the link less right.
    if (carryOwner_) parent->SetLinkOwner(name, link.Owner, link.Group);
    if (item.TimeIsFileTime != 0) parent->SetLinkTime(name, item.StoredTime);
    reporter_.PostLogLine(u"Link is created - ", dest_, LogGreen, item.Size());
    return true;
  }

  bool CopyFile(const QORDirTreeItem& item, const Names& names) {
    reporter_.SendProgressIfMoved(ReportItemProgress, 0);
    QORTestPoint(QORTestStep::MasterFileOpen, names.Master);
    Handle masterDirectory;
    QORFileStatus master;
    QORScopedFile source;
    if (masterChain_.Find(names.Parent().Master, &masterDirectory) == Reach::Opened) {
      source = QORScopedFile(masterDirectory->OpenFileForReading(NameOf(names.Master), &master));
    }
    if (!source.Valid()) {
      reporter_.SendLogLine(u"Error opening file - ", source_, LogRed);
      return true;
    }
    QORTestPoint(QORTestStep::MirrorFileCreation, names.Mirror);
    Handle directory;
    if (MirrorParent(names, &directory) != Reach::Opened) {
      return Fails(u"Error creating file - ", dest_);
    }
    if (!QORMayReplace(*directory, NameOf(names.Mirror), master)) {
      reporter_.SendLogLine(u"Error creating file - ", dest_, LogRed);
      return true;
    }
    QORTemporaryCopy copy;
    if (!copy.Create(directory, kQORPrivateCopy) &&
        !(OpenUp(*directory, names.Parent()) && copy.Create(directory, kQORPrivateCopy))) {
      return Fails(u"Error creating file - ", dest_);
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
    if (item.TimeIsFileTime != 0) QORFileSetTime(copy.Get(), item.StoredTime);
    return PutInPlace(copy, item, names);
  }

  // The copy a copier made, or what stopped it, told as CopyFile tells it.
  bool PutCopyInPlace(const QORDirTreeItem& item, const Names& names, std::size_t file) {
    reporter_.SendProgressIfMoved(ReportItemProgress, 0);
    const QORCopyAhead::Outcome outcome = ahead_.Wait(file, reporter_);
    switch (outcome) {
      case QORCopyAhead::Outcome::Prepared:
        return PutInPlace(ahead_.Copy(file), item, names);
      case QORCopyAhead::Outcome::SourceNotOpened:
        reporter_.SendLogLine(u"Error opening file - ", source_, LogRed);
        return true;
      case QORCopyAhead::Outcome::Shrank:
        return Failed(QORTransferOutcome::Shrank);
      case QORCopyAhead::Outcome::ReadFailed:
        return Failed(QORTransferOutcome::ReadFailed);
      case QORCopyAhead::Outcome::WriteFailed:
        return Failed(QORTransferOutcome::WriteFailed);
      case QORCopyAhead::Outcome::DeviceWriteFailed:
        return Failed(QORTransferOutcome::DeviceWriteFailed);
      default:  // left to the pass, or the copiers stopped before it
        return CopyFile(item, names);
    }
  }

  // A long copy waits until its data is on the disk before it takes its name.
  // Once it has its name, the log says so, whatever the cancel flag holds.
  bool PutInPlace(QORTemporaryCopy& copy, const QORDirTreeItem& item, const Names& names) {
    if (item.Size() >= kQORFlushFrom) {
      if (!QORFileFlush(copy.Get())) {
        const bool endsPass = QORLastFailureScope() == QORFailureScope::Device;
        copy.Discard();
        return Failed(endsPass ? QORTransferOutcome::DeviceWriteFailed
                               : QORTransferOutcome::WriteFailed);
      }
      QORTestPoint(QORTestStep::CopyFlushed, names.Mirror);
    }
    if (!copy.PutInPlace(NameOf(names.Mirror))) return Fails(u"Error creating file - ", dest_);
    reporter_.PostProgressIfMoved(ReportItemProgress, 0);
    reporter_.PostLogLine(u"File is copied - ", dest_, LogGreen, item.Size());
    return true;
  }

  // Logs a transfer that did not end in a copy; false when the pass ends here.
  // A master file cut short since the scan, or a copy too big for the mirror's
  // file system, fails alone.
  bool Failed(QORTransferOutcome outcome) {
    const bool write = outcome == QORTransferOutcome::WriteFailed ||
                       outcome == QORTransferOutcome::DeviceWriteFailed;
    reporter_.SendLogLine(write ? u"Error writing file - " : u"Error reading file - ",
                          write ? dest_ : source_, LogRed);
    if (outcome == QORTransferOutcome::Shrank || outcome == QORTransferOutcome::WriteFailed) {
      reporter_.SendProgressIfMoved(ReportItemProgress, 0);
      return true;
    }
    reporter_.SendCurrentItem(u"");
    return false;
  }

  QORReporter& reporter_;
  const QORJobOptions& options_;
  const QORMirrorSpelling& spelling_;
  const QORDirTree& tree_;      // the master snapshot
  QORNameBuilder masterNames_;  // relative names of the master items
  QORDirectoryChain masterChain_;
  QORDirectoryChain mirrorChain_;
  QORDirPermissions permissions_;  // set when the walk ends, however it ends
  const bool carryOwner_;
  QORByteMover mover_;  // one transfer block for the whole pass
  // Declared after permissions_: the copiers stop, and their unfinished
  // copies go, before the directories get their final bits.
  QORCopyAhead ahead_;
  std::size_t nextFile_ = 0;  // the index in ahead_'s files of the next file
  std::u16string source_;     // reused path buffers
  std::u16string dest_;
  std::u16string spelled_;  // buffer of a name respelled for the mirror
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
    if (!walk.Copy(item)) {
      // A full disk or a failed read: every entry not reached keeps what the
      // mirror had, and the log says how many there are, the failed one too.
      const auto left = std::count_if(items + i, items + count, [](const QORDirTreeItem* other) {
        return other->Partner == nullptr;
      });
      reporter.SendLogLine(u"Copy pass ended early, entries not copied - ",
                           QORDecimalText(static_cast<std::uint64_t>(left)), LogRed);
      return;  // without the pass's closing reports
    }
    if (static_cast<std::uint32_t>(i) == *nextDirectory) walk.AllowUpTo(*++nextDirectory);
  }
  reporter.SendProgressIfMoved(ReportOverallProgress, end);
  reporter.SendCurrentItem(u"");
}
