#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/copy_ahead.h"
#include "engine/copy_verifier.h"
#include "engine/dir_permissions.h"
#include "engine/dir_times.h"
#include "engine/dir_tree.h"
#include "engine/directory_chain.h"
#include "engine/entry_access.h"
#include "engine/file_copy.h"
#include "engine/helper_threads.h"
#include "engine/job_state.h"
#include "engine/kept_versions.h"
#include "engine/link_copy.h"
#include "engine/passes.h"
#include "engine/test_hooks.h"
#include "fs/entry_metadata.h"
#include "fs/file_access.h"
#include "fs/file_ops.h"
#include "fs/file_replace.h"
#include "fs/path.h"
#include "fs/temp_name.h"
#include "platform/system_error.h"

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
  // linkTo: the files that are further names of a file copied before them,
  // each with that file's item.
  CopyWalk(QORJobState& job, std::vector<QORCopyAhead::File> files,
           std::unordered_map<const QORDirTreeItem*, const QORDirTreeItem*> linkTo)
      : reporter_(job.Reporter),
        kept_(job.Kept),
        linkTo_(std::move(linkTo)),
        options_(job.Options),
        spelling_(job.MirrorSpelling),
        tree_(job.MasterTree),
        masterNames_(job.MasterTree),
        masterChain_(job.MasterDirectory),
        mirrorChain_(job.MirrorDirectory),
        linkChain_(job.MirrorDirectory),
        permissions_(job.MirrorDirectory),
        carryOwner_(QORMayGiveAway()),
        rule_(QORAccessRule::For(job.MirrorVolume, carryOwner_)),
        renameKeepsTime_(job.MirrorVolume.RenameKeepsTime),
        ahead_(job, std::move(files), carryOwner_, QORHelperThreads(job.ScanCallsInFlight)) {
    for (const auto& [further, first] : linkTo_) firstNames_.insert(first);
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

  // Gives the mirror entry of an item found equal but for who may use it
  // its master's access, in place, without copying its data.
  void ChangeAccess(const QORDirTreeItem& item) {
    const Names names = NamesOf(item);
    const std::u16string_view name = NameOf(names.Mirror);
    const bool isDirectory = item.IsDirectory();
    Handle parent;
    QORFileStatus status;
    const Reach reach = mirrorChain_.Find(names.Parent().Mirror, &parent);
    // A mirror that lacks the entry (a kept result applied to another mirror)
    // has nothing to change, as it has nothing to keep of an equal entry.
    if (reach == Reach::Missing ||
        (reach == Reach::Opened && !parent->EntryStatus(name, &status))) {
      return;
    }
    Handle directory;
    QORScopedFile file;
    if (reach == Reach::Opened) {
      if (isDirectory) {
        directory = OpenMirrorDirectory(*parent, names);
      } else {
        file = QORScopedFile(parent->OpenEntry(name, &status));
        if (file.Valid() && status.Kind != QORFileKind::Regular) {
          file.Close();
          QORRefuseKind(status.Kind, QORFileKind::Regular);
        }
      }
    }
    const QORAccess& access = tree_.Access.Get(item.Access);
    const QORAccessControl& lists = access.Lists == 0 ? noLists_ : tree_.Access.Lists(access);
    const std::uint32_t bits = QORMirrorMode(access.Mode, rule_.Owners, rule_.Lists, lists);
    // A directory keeps its owner's rights while the pass may still work in it.
    const bool shut = isDirectory && (bits & kQOROwnerAll) != kQOROwnerAll;
    const QORFileHandle entry =
        isDirectory ? (directory ? directory->Entry() : kQORInvalidHandle) : file.Get();
    if (entry == kQORInvalidHandle || !QORApplyAccess(entry, access, lists, isDirectory, rule_,
                                                      shut ? bits | kQOROwnerAll : bits)) {
      Tell(isDirectory ? u"Error changing directory attributes - "
                       : u"Error changing file attributes - ",
           dest_);
      return;
    }
    if (shut) permissions_.SetAtEnd(*directory, names.Mirror, bits);
    reporter_.SendLogLine(u"Attributes are changed - ", dest_, LogGreen, LineAttributesChanged);
  }

  // False when the pass must end here.
  bool Copy(const QORDirTreeItem& item) {
    const Names names = NamesOf(item);
    if (QORIsLinkItem(item)) return CopyLink(item, names);
    if (item.IsDirectory()) return MakeDirectory(item, names);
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
  // The item's names on both sides, with dest_ and source_ its paths. The
  // mirror may spell a directory on the way, or a file it replaces,
  // differently in case.
  Names NamesOf(const QORDirTreeItem& item) {
    const std::u16string_view relativeName = masterNames_.RelativeName(item);
    dest_.assign(options_.MirrorRoot).append(spelling_.MirrorName(relativeName, &spelled_));
    reporter_.SendCurrentItem(dest_);
    // Everything on the mirror side follows from dest_.
    const Names names{std::u16string_view(dest_).substr(options_.MirrorRoot.size()), relativeName};
    source_.assign(options_.MasterRoot).append(names.Master);
    return names;
  }

  // Logs a failure of the entry with the system's reason for the call that
  // failed (or the refusal the caller set as the last error). Asked right
  // after the call, before any other.
  void Tell(std::u16string_view line, std::u16string_view path) {
    const std::u16string reason = QORLastErrorText();
    reporter_.SendErrorLine(line, path, reason);
  }

  // Logs a failure of the entry; false when what the system said of the
  // failed call ends the pass (a full disk, an I/O error). Asked right after
  // the call, before any other.
  bool Fails(std::u16string_view line, std::u16string_view path) {
    const std::u16string reason = QORLastErrorText();
    const bool endsPass = QORLastFailureScope() == QORFailureScope::Device;
    reporter_.SendErrorLine(line, path, reason);
    return !endsPass;
  }

  // The master directory of the names, with its status; null when it is not
  // one (any more).
  Handle MasterDirectory(std::u16string_view masterName, QORFileStatus* master) {
    Handle directory;
    if (masterChain_.Find(masterName, &directory) != Reach::Opened || !directory->Status(master)) {
      return nullptr;
    }
    return directory;
  }

  // Gives the mirror directory held by directory what its master directory
  // carries (owner, bits, lists, attributes), keeping the owner's own rights
  // until the pass ends. False when the owner cannot work in it.
  bool GiveMasterAccess(const QORDirHandle& directory, const Names& names) {
    QORFileStatus master;
    const Handle masterDirectory = MasterDirectory(names.Master, &master);
    if (masterDirectory == nullptr) return true;  // nothing left to carry over
    QORCarryAccess(directory.Entry(), masterDirectory->Entry(), master, /*directory=*/true,
                   carryOwner_);
    // What the carrying left: the master's bits, or fewer where a group or a
    // list could not be carried; the file system may hold none at all (FAT),
    // which is no failure while the owner may still work in the directory.
    QORFileStatus now;
    if (!directory.Status(&now)) return false;
    const std::uint32_t bits = now.Permissions | (now.SpecialBits & kQORSetIdBits);
    if ((bits & kQOROwnerAll) == kQOROwnerAll) return true;
    if (!QORFileSetPermissionsWithSetId(directory.Entry(), bits | kQOROwnerAll)) return false;
    permissions_.SetAtEnd(directory, names.Mirror, bits);
    return true;
  }

  // Opens up the mirror directory held by directory (the one of names) for
  // the owner when its bits refuse a change in it; true when it did, so the
  // change may be tried again. The root keeps its own bits; the directories
  // below get their master's.
  bool OpenUp(const QORDirHandle& directory, const Names& names) {
    QORFileStatus master;
    const bool fromMaster = !names.IsRoot() && MasterDirectory(names.Master, &master) != nullptr;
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
    Handle directory = OpenMirrorDirectory(parent, names);
    return directory != nullptr && GiveMasterAccess(*directory, names) ? directory : nullptr;
  }

  // The mirror directory of names in parent, opened to change what it
  // carries; null when it is no directory (a link is never followed).
  static Handle OpenMirrorDirectory(const QORDirHandle& parent, const Names& names) {
    QORTestPoint(QORTestStep::MirrorDirectoryChange, names.Mirror);
    auto directory = std::make_shared<QORDirHandle>();
    if (directory->OpenBelow(parent, NameOf(names.Mirror)) != Reach::Opened) return nullptr;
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
        QORRefuseKind(existing.Kind, QORFileKind::Directory);
        Tell(u"Error creating directory - ", dest_);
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
    reporter_.PostLogLine(u"Directory is created - ", dest_, LogPink, LineDirectoryCreated);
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
        MirrorParent(names, &parent) != Reach::Opened || !KeepOld(*parent, name) ||
        !(QORPlaceLink(*parent, target, name) ||
          (OpenUp(*parent, names.Parent()) && QORPlaceLink(*parent, target, name)))) {
      Tell(u"Error creating link - ", dest_);
      return true;
    }
    // Neither outcome makes the link less right.
    if (carryOwner_) parent->SetLinkOwner(name, link.Owner, link.Group);
    if (item.TimeIsFileTime != 0) parent->SetLinkTime(name, item.StoredTime);
    reporter_.PostLogLine(u"Link is created - ", dest_, LogGreen, LineLinkCreated, item.Size());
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
      Tell(u"Error opening file - ", source_);
      return true;
    }
    QORTestPoint(QORTestStep::MirrorFileCreation, names.Mirror);
    Handle directory;
    if (MirrorParent(names, &directory) != Reach::Opened) {
      return Fails(u"Error creating file - ", dest_);
    }
    if (!QORMayReplace(*directory, NameOf(names.Mirror), master)) {
      Tell(u"Error creating file - ", dest_);
      return true;
    }
    QORTemporaryCopy copy;
    if (!copy.Create(directory, kQORPrivateCopy) &&
        !(OpenUp(*directory, names.Parent()) && copy.Create(directory, kQORPrivateCopy))) {
      return Fails(u"Error creating file - ", dest_);
    }

    const std::uint64_t size = item.Size();
    std::uint64_t done = 0;
    std::uint64_t left = size;
    const QORTransferOutcome moved = mover_.Move(
        source.Get(), copy.Get(), size,
        [&] {
          const std::uint64_t n = std::min<std::uint64_t>(left, QORByteMover::kBlockSize);
          left -= n;
          done += n;
          reporter_.SendItemBytesIfMoved(done, size);
          return true;
        },
        QORHasHoles(master));
    if (moved != QORTransferOutcome::Copied) {
      const int error = QORLastErrorCode();
      copy.Discard();
      return Failed(moved, error);
    }
    QORCarryAccess(copy.Get(), source.Get(), master, /*directory=*/false, carryOwner_);
    source.Close();
    QORFileSetExactTime(copy.Get(), master.Modified);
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
        reporter_.SendErrorLine(u"Error opening file - ", source_,
                                QORErrorText(ahead_.Error(file)));
        return true;
      case QORCopyAhead::Outcome::Shrank:
        return Failed(QORTransferOutcome::Shrank, 0);
      case QORCopyAhead::Outcome::ReadFailed:
        return Failed(QORTransferOutcome::ReadFailed, ahead_.Error(file));
      case QORCopyAhead::Outcome::WriteFailed:
        return Failed(QORTransferOutcome::WriteFailed, ahead_.Error(file));
      case QORCopyAhead::Outcome::DeviceWriteFailed:
        return Failed(QORTransferOutcome::DeviceWriteFailed, ahead_.Error(file));
      default:  // left to the pass, or the copiers stopped before it
        return CopyFile(item, names);
    }
  }

  // A long copy waits until its data is on the disk before it takes its name.
  // A cancellation that comes first keeps it out (it is deleted); once it has
  // its name, the log says so, whatever the cancel flag holds.
  bool PutInPlace(QORTemporaryCopy& copy, const QORDirTreeItem& item, const Names& names) {
    if (item.Size() >= kQORFlushFrom) {
      if (!QORFileFlush(copy.Get())) {
        const int error = QORLastErrorCode();
        const bool endsPass = QORLastFailureScope() == QORFailureScope::Device;
        copy.Discard();
        return Failed(
            endsPass ? QORTransferOutcome::DeviceWriteFailed : QORTransferOutcome::WriteFailed,
            error);
      }
      QORTestPoint(QORTestStep::CopyFlushed, names.Mirror);
    }
    if (options_.Verify && !Verified(copy, names)) return true;
    reporter_.ThrowIfCanceled();
    if (kept_.Keeps()) {
      Handle directory;
      if (mirrorChain_.Find(names.Parent().Mirror, &directory) != Reach::Opened ||
          !KeepOld(*directory, NameOf(names.Mirror))) {
        copy.Discard();
        return true;
      }
    }
    if (!copy.PutInPlace(NameOf(names.Mirror))) return Fails(u"Error creating file - ", dest_);
    if (firstNames_.contains(&item)) copiedAt_.emplace(&item, names.Mirror);
    if (!renameKeepsTime_ && item.TimeIsFileTime != 0) KeepTime(item, names);
    reporter_.PostProgressIfMoved(ReportItemProgress, 0);
    reporter_.PostLogLine(u"File is copied - ", dest_, LogGreen, LineFileCopied, item.Size());
    return true;
  }

  // Reads the copy back from the disk and compares it with its master before
  // it takes its name; false after the error line when they differ, and the
  // copy is dropped: the mirror keeps what it had.
  bool Verified(QORTemporaryCopy& copy, const Names& names) {
    Handle masterDirectory;
    QORScopedFile master;
    if (masterChain_.Find(names.Parent().Master, &masterDirectory) == Reach::Opened) {
      master = QORScopedFile(masterDirectory->OpenFileForReading(NameOf(names.Master)));
    }
    // A read that only fell short leaves no code of its own.
    if (master.Valid()) QORSetLastErrorCode(0);
    const QORVerification verification = master.Valid() ? verifier_.Verify(master.Get(), copy.Get())
                                                        : QORVerification::MasterUnreadable;
    if (verification == QORVerification::Same) return true;
    const int error = QORLastErrorCode();
    copy.Discard();
    if (verification == QORVerification::MasterUnreadable) {
      reporter_.SendErrorLine(u"Error reading file - ", source_, QORErrorText(error));
    } else {
      reporter_.SendLogLine(u"File verification failed - ", dest_, LogRed);
    }
    return false;
  }

  // Before the file or link name of the mirror directory is replaced, its
  // old version goes to the versions folder or the trash. False after the
  // error line when it cannot: the entry must then stay as it is.
  bool KeepOld(const QORDirHandle& directory, std::u16string_view name) {
    if (!kept_.Keeps()) return true;
    QORFileStatus existing;
    if (!directory.EntryStatus(name, &existing) || existing.Kind == QORFileKind::Directory) {
      return true;
    }
    const std::u16string_view relativeName =
        std::u16string_view(dest_).substr(options_.MirrorRoot.size());
    switch (kept_.KeepReplaced(directory.Entry(), name, relativeName)) {
      case QORSetAside::Failed:
        Tell(kept_.MoveFailedText(), dest_);
        return false;
      case QORSetAside::Missing:
        return true;
      default:
        reporter_.PostLogLine(kept_.ReplacedText(), dest_, LogKhaki);
        return true;
    }
  }

  // Renames from over to in directory; when it fails, from goes and the
  // rename's reason stays the last error.
  static bool Renamed(const QORDirHandle& directory, std::u16string_view from,
                      std::u16string_view to) {
    if (directory.Rename(from, to)) return true;
    const int error = QORLastErrorCode();
    directory.RemoveFile(from);
    QORSetLastErrorCode(error);
    return false;
  }

  // The rename gave the copy placed a time of its own: it gets its master's again.
  void KeepTime(const QORDirTreeItem& item, const Names& names) {
    Handle directory;
    QORFileStatus placed;
    if (mirrorChain_.Find(names.Parent().Mirror, &directory) != Reach::Opened) return;
    const QORScopedFile copy(directory->OpenEntry(NameOf(names.Mirror), &placed));
    if (copy.Valid() && placed.Kind == QORFileKind::Regular) {
      QORFileSetExactTime(copy.Get(), QORExactTimeOf(item.StoredTime));
    }
  }

  // A further name of a master file this pass copied: the mirror gets a
  // further name of that copy, as the master has. Should the first copy not
  // be there, the file is copied as any other.
  bool LinkToCopy(const QORDirTreeItem& item, const Names& names, const QORDirTreeItem& first) {
    const auto copied = copiedAt_.find(&first);
    if (copied == copiedAt_.end()) return CopyFile(item, names);
    const std::u16string_view firstName = copied->second;
    const std::u16string_view name = NameOf(names.Mirror);
    Handle from;
    Handle to;
    QORFileStatus existing;
    bool linked = false;
    if (linkChain_.Find(ParentOf(firstName), &from) == Reach::Opened &&
        MirrorParent(names, &to) == Reach::Opened) {
      if (!to->EntryStatus(name, &existing)) {
        linked = to->LinkFrom(*from, NameOf(firstName), name);
      } else if (existing.Kind != QORFileKind::Regular) {
        QORRefuseKind(existing.Kind, QORFileKind::Regular);
      } else if (KeepOld(*to, name)) {
        // The file there is replaced in one step, never deleted first.
        const std::u16string temporary = QORTemporaryName();
        linked = to->LinkFrom(*from, NameOf(firstName), temporary) && Renamed(*to, temporary, name);
      }
    }
    if (!linked) {
      Tell(u"Error creating file - ", dest_);
      return true;
    }
    reporter_.PostLogLine(u"File is copied - ", dest_, LogGreen, LineFileCopied, item.Size());
    return true;
  }

  // Logs a transfer that did not end in a copy, with the system's reason
  // (error: the code of the failed call; 0 for a file cut short); false when
  // the pass ends here. A master file cut short since the scan, or a copy too
  // big for the mirror's file system, fails alone.
  bool Failed(QORTransferOutcome outcome, int error) {
    const bool write = outcome == QORTransferOutcome::WriteFailed ||
                       outcome == QORTransferOutcome::DeviceWriteFailed;
    // A file cut short failed no call: whatever code is left is not its reason.
    const int reason = outcome == QORTransferOutcome::Shrank ? 0 : error;
    reporter_.SendErrorLine(write ? u"Error writing file - " : u"Error reading file - ",
                            write ? dest_ : source_, QORErrorText(reason));
    if (outcome == QORTransferOutcome::Shrank || outcome == QORTransferOutcome::WriteFailed) {
      reporter_.SendProgressIfMoved(ReportItemProgress, 0);
      return true;
    }
    reporter_.SendCurrentItem(u"");
    return false;
  }

  QORReporter& reporter_;
  QORKeptVersions& kept_;
  // Further names of files copied before them, and where the first names'
  // copies went (their mirror relative names).
  const std::unordered_map<const QORDirTreeItem*, const QORDirTreeItem*> linkTo_;
  std::unordered_set<const QORDirTreeItem*> firstNames_;
  std::unordered_map<const QORDirTreeItem*, std::u16string> copiedAt_;
  const QORJobOptions& options_;
  const QORMirrorSpelling& spelling_;
  const QORDirTree& tree_;      // the master snapshot
  QORNameBuilder masterNames_;  // relative names of the master items
  QORDirectoryChain masterChain_;
  QORDirectoryChain mirrorChain_;
  QORDirectoryChain linkChain_;    // where the first names of further names lie
  QORDirPermissions permissions_;  // set when the walk ends, however it ends
  const bool carryOwner_;
  const QORAccessRule rule_;
  const bool renameKeepsTime_;
  const QORAccessControl noLists_;
  QORByteMover mover_;  // one transfer block for the whole pass
  QORCopyVerifier verifier_;
  // Declared after permissions_: the copiers stop, and their unfinished
  // copies go, before the directories get their final bits.
  QORCopyAhead ahead_;
  std::size_t nextFile_ = 0;  // the index in ahead_'s files of the next file
  std::u16string source_;     // reused path buffers
  std::u16string dest_;
  std::u16string spelled_;  // buffer of a name respelled for the mirror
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
      furtherNames.emplace(names[k].Item,
                           leader == furtherNames.end() ? first.Item : leader->second);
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
  std::int32_t endedAt = count;  // where a failure ended the pass
  {
    CopyWalk walk(job, std::move(files), std::move(linkTo));
    auto nextDirectory = directories.begin();
    walk.AllowUpTo(*nextDirectory);
    for (std::int32_t i = 0; i < count; ++i) {
      reporter.SendProgressIfMoved(ReportOverallProgress, start + (end - start) * i / count);
      reporter.SendCurrentItem(u"");
      const QORDirTreeItem& item = *items[i];
      if (item.Partner != nullptr) {
        if (item.AccessDiffers != 0) walk.ChangeAccess(item);
      } else if (!walk.Copy(item)) {
        endedAt = i;
        break;
      }
      if (static_cast<std::uint32_t>(i) == *nextDirectory) walk.AllowUpTo(*++nextDirectory);
    }
  }
  // Every entry is in place: the directories' times are their masters' again.
  QORSetDirectoryTimes(job);
  if (endedAt < count) {
    // A full disk or a failed read: every entry not reached keeps what the
    // mirror had, and the log says how many there are, the failed one too.
    const auto left =
        std::count_if(items + endedAt, items + count,
                      [](const QORDirTreeItem* other) { return other->Partner == nullptr; });
    reporter.SendLogLine(u"Copy pass ended early, entries not copied - ",
                         QORDecimalText(static_cast<std::uint64_t>(left)), LogRed);
    return;  // without the pass's closing reports
  }
  reporter.SendProgressIfMoved(ReportOverallProgress, end);
  reporter.SendCurrentItem(u"");
}
