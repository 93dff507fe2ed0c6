#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/content_reader.h"
#include "engine/dir_tree.h"
#include "engine/directory_chain.h"
#include "engine/entry_access.h"
#include "engine/helper_threads.h"
#include "engine/job_state.h"
#include "engine/link_copy.h"
#include "engine/passes.h"
#include "engine/time_rule.h"
#include "fs/file_access.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "platform/system_error.h"

namespace {

bool ComparesTimes(std::int32_t compareType) {
  return compareType == CompareSizeTime || compareType == CompareSizeTimeBinary;
}

bool ComparesContents(std::int32_t compareType) { return compareType >= CompareSizeBinary; }

// Entries of different kinds are never paired: a file with a directory, nor a
// link with what is not a link (a link in the mirror is removed, never read
// through as if it were the master's file).
bool SameKind(const QORDirTreeItem& a, const QORDirTreeItem& b) {
  return ((a.Attributes ^ b.Attributes) & (kQORAttrDirectory | kQORAttrReparsePoint)) == 0;
}

// True when name lies below one of the directories. Names that differ only in
// case have the same length, so the directory's part of name is its length.
bool Below(std::u16string_view name, const std::vector<std::u16string>& directories,
           const QORCollator* collator) {
  for (const std::u16string& directory : directories) {
    if (name.size() <= directory.size() || name[directory.size()] != kQORPathSeparator) continue;
    const std::u16string_view head = name.substr(0, directory.size());
    const bool same = collator != nullptr ? collator->SameName(head, directory) : head == directory;
    if (same) return true;
  }
  return false;
}

class ComparisonPass {
 public:
  ComparisonPass(QORJobState& job, bool reportAbsent)
      : job_(job),
        reporter_(job.Reporter),
        options_(job.Options),
        master_(job.MasterTree.Sorted.Elements.get()),
        mirror_(job.MirrorTree.Sorted.Elements.get()),
        masterCount_(job.MasterTree.ItemCount),
        mirrorCount_(job.MirrorTree.ItemCount),
        reportAbsent_(reportAbsent),
        masterName_(job.MasterTree),
        masterAhead_(job.MasterTree),
        mirrorName_(job.MirrorTree),
        mirrorAhead_(job.MirrorTree),
        masterPath_(job.MasterTree, job.Options.MasterRoot),
        masterAtMirror_(job.MasterTree, job.Options.MirrorRoot),
        mirrorPath_(job.MirrorTree, job.Options.MirrorRoot),
        masterChain_(job.MasterDirectory),
        mirrorChain_(job.MirrorDirectory),
        accessRule_(QORAccessRule::For(job.MirrorVolume, QORMayGiveAway())) {}

  bool Run(double start, double end) {
    reporter_.SendProgressIfMoved(ReportOverallProgress, start);
    reporter_.SendCurrentItem(u"");
    MatchNames();
    KeepBelowUnlistable();
    RefuseCaseTwins();
    if (reportAbsent_) ReportMirrorOnly();
    if (ComparesContents(options_.CompareType)) StartReading();
    for (std::int32_t i = 0; i < masterCount_; ++i) {
      reporter_.SendProgressIfMoved(ReportOverallProgress,
                                    start + (end - start) * i / masterCount_);
      reporter_.SendCurrentItem(u"");
      Judge(*master_[i]);
    }
    reader_.reset();
    reporter_.SendProgressIfMoved(ReportOverallProgress, end);
    reporter_.SendCurrentItem(u"");
    Settle();
    return AnythingLeft();
  }

 private:
  // One linear merge over the two sorted arrays. Names that are the same under
  // the case rule are adjacent in that order and form a group on each side:
  // one item, or, when case is ignored, every name that differs only in case.
  void MatchNames() {
    job_.MirrorSpelling.Clear();
    if (masterCount_ <= 0 || mirrorCount_ <= 0) return;
    const QORDirTree& order = job_.MasterTree;
    std::int32_t i = 0;
    std::int32_t j = 0;
    while (i < masterCount_ && j < mirrorCount_) {
      QORDirTreeItem& master = *master_[i];
      QORDirTreeItem& mirror = *mirror_[j];
      const std::u16string_view masterName = masterName_.RelativeName(master);
      const std::u16string_view mirrorName = mirrorName_.RelativeName(mirror);
      if (order.SameName(masterName, mirrorName)) {
        const std::int32_t masterEnd = GroupEnd(master_, i, masterCount_, masterName, masterAhead_);
        const std::int32_t mirrorEnd = GroupEnd(mirror_, j, mirrorCount_, mirrorName, mirrorAhead_);
        if (masterEnd - i == 1 && mirrorEnd - j == 1) {
          if (order.CaseSensitiveOrder != 0 ||
              SameDirectory(job_.MirrorSpelling.MirrorName(masterName, &spelled_), mirrorName)) {
            PairIfSameKind(master, masterName, mirror, mirrorName);
          }
        } else {
          PairTwins(i, masterEnd, j, mirrorEnd);
        }
        i = masterEnd;
        j = mirrorEnd;
      } else if (order.CompareNames(masterName, mirrorName) < 0) {
        ++i;
      } else {
        ++j;
      }
    }
  }

  // End of the group of names that are the same as items[begin]'s (name).
  // With case, no two entries of one tree have the same name.
  std::int32_t GroupEnd(QORDirTreeItem* const* items, std::int32_t begin, std::int32_t count,
                        std::u16string_view name, QORNameBuilder& ahead) const {
    std::int32_t end = begin + 1;
    if (job_.MasterTree.CaseSensitiveOrder != 0) return end;
    while (end < count && job_.MasterTree.SameName(name, ahead.RelativeName(*items[end]))) ++end;
    return end;
  }

  // An item pairs only with an item of the mirror directory that its own
  // directory was paired with: below a directory that has no counterpart
  // everything is new, whatever the mirror holds under another spelling.
  static bool SameDirectory(std::u16string_view mirrorName, std::u16string_view mirror) {
    return DirectoryPart(mirrorName) == DirectoryPart(mirror);
  }

  // The name up to and including its last separator; empty at the root.
  static std::u16string_view DirectoryPart(std::u16string_view name) {
    const std::size_t separator = name.rfind(kQORPathSeparator);
    return separator == std::u16string_view::npos ? std::u16string_view()
                                                  : name.substr(0, separator + 1);
  }

  // A pair of directories is final here (directories are equal when matched),
  // so a differing mirror spelling is recorded at once: the pairing of the
  // names below and the copy pass both need it.
  void PairIfSameKind(QORDirTreeItem& master, std::u16string_view masterName,
                      QORDirTreeItem& mirror, std::u16string_view mirrorName) {
    if (!SameKind(master, mirror)) return;
    master.Partner = &mirror;
    mirror.Partner = &master;
    if (master.IsDirectory()) job_.MirrorSpelling.Record(masterName, mirrorName);
  }

  // Pairs names that differ only in case by their text, never by the order in
  // which the file systems listed them. First each master item with the mirror
  // item spelled exactly where it belongs in the mirror; those two are each
  // other's counterpart and pair with no other item, even when their kinds
  // differ, so the one cannot stand in the other's way. Then, within each
  // mirror directory, the others in code-unit order: the first master item left
  // with the first mirror item left, and so on.
  void PairTwins(std::int32_t masterBegin, std::int32_t masterEnd, std::int32_t mirrorBegin,
                 std::int32_t mirrorEnd) {
    QORDirTreeItem* const* const mirrors = mirror_ + mirrorBegin;
    const auto mirrorCount = static_cast<std::size_t>(mirrorEnd - mirrorBegin);
    const auto masterCount = static_cast<std::size_t>(masterEnd - masterBegin);
    // Within a group the order is the code-unit order of the texts, and the
    // texts have their separators at the same places.
    mirrorNames_.resize(std::max(mirrorNames_.size(), mirrorCount));
    for (std::size_t l = 0; l < mirrorCount; ++l) {
      mirrorNames_[l].assign(mirrorAhead_.RelativeName(*mirrors[l]));
    }
    const auto firstNotBelow = [&](std::u16string_view text) {
      return static_cast<std::size_t>(
          std::lower_bound(mirrorNames_.begin(),
                           mirrorNames_.begin() + static_cast<std::ptrdiff_t>(mirrorCount), text,
                           [](const std::u16string& name, std::u16string_view target) {
                             return std::u16string_view(name) < target;
                           }) -
          mirrorNames_.begin());
    };
    targets_.resize(std::max(targets_.size(), masterCount));
    masterNames_.resize(std::max(masterNames_.size(), masterCount));
    masterTaken_.assign(masterCount, 0);
    mirrorTaken_.assign(mirrorCount, 0);
    for (std::size_t k = 0; k < masterCount; ++k) {
      QORDirTreeItem& master = *master_[masterBegin + static_cast<std::int32_t>(k)];
      masterNames_[k].assign(masterAhead_.RelativeName(master));
      targets_[k].assign(job_.MirrorSpelling.MirrorName(masterNames_[k], &spelled_));
      const std::size_t l = firstNotBelow(targets_[k]);
      if (l == mirrorCount || mirrorNames_[l] != targets_[k] || mirrorTaken_[l] != 0) continue;
      masterTaken_[k] = 1;
      mirrorTaken_[l] = 1;
      PairIfSameKind(master, masterNames_[k], *mirrors[l], mirrorNames_[l]);
    }
    std::u16string_view directory;
    std::size_t l = mirrorCount;
    for (std::size_t k = 0; k < masterCount; ++k) {
      if (masterTaken_[k] != 0) continue;
      const std::u16string_view target = targets_[k];
      if (l == mirrorCount || DirectoryPart(target) != directory) {
        directory = DirectoryPart(target);
        l = firstNotBelow(directory);
      }
      while (l < mirrorCount && mirrorTaken_[l] != 0) ++l;
      if (l == mirrorCount || !SameDirectory(target, mirrorNames_[l])) continue;
      mirrorTaken_[l] = 1;
      PairIfSameKind(*master_[masterBegin + static_cast<std::int32_t>(k)], masterNames_[k],
                     *mirrors[l], mirrorNames_[l]);
      ++l;
    }
  }

  // What the mirror holds below a master directory that could not be listed is
  // unknown on the master side: it counts as equal, so nothing deletes it.
  void KeepBelowUnlistable() {
    const std::vector<std::u16string>& unlistable = job_.MasterUnlistable;
    if (unlistable.empty()) return;
    const QORCollator* const collator = job_.MasterTree.Collator();
    for (std::int32_t j = 0; j < mirrorCount_; ++j) {
      QORDirTreeItem& mirror = *mirror_[j];
      if (mirror.Partner == nullptr &&
          Below(mirrorName_.RelativeName(mirror), unlistable, collator)) {
        mirror.Partner = &mirror;
      }
    }
  }

  void ReportMirrorOnly() {
    for (std::int32_t j = 0; j < mirrorCount_; ++j) {
      const QORDirTreeItem& mirror = *mirror_[j];
      if (mirror.Partner == nullptr) {
        reporter_.SendLogLine(u"Not need - ", mirrorPath_.Path(mirror), LogYellow,
                              LineOnlyInMirror);
      }
    }
  }

  // What the verdicts do with a matched pair of entries that are no directories.
  enum class Step { Equal, Link, Size, Time, Contents };
  Step StepFor(const QORDirTreeItem& master, const QORDirTreeItem& mirror) const {
    if (QORIsLinkItem(master)) return Step::Link;
    if (master.Size() != mirror.Size()) return Step::Size;
    if (ComparesTimes(options_.CompareType) &&
        TimesDiffer(master, mirror, options_.DosTime, job_.TimeResolution)) {
      return Step::Time;
    }
    return ComparesContents(options_.CompareType) ? Step::Contents : Step::Equal;
  }

  // The pairs whose contents the verdicts will compare, read from now on by
  // threads of their own. Each verdict only ever unpairs its own pair, so the
  // list stays right while the verdicts run.
  void StartReading() {
    std::vector<QORContentReader::Pair> pairs;
    for (std::int32_t i = 0; i < masterCount_; ++i) {
      const QORDirTreeItem& master = *master_[i];
      const QORDirTreeItem* const partner = master.Partner;
      if (partner == nullptr || partner == &master || master.IsDirectory()) continue;
      if (StepFor(master, *partner) == Step::Contents) pairs.push_back({&master, partner});
    }
    reader_ = std::make_unique<QORContentReader>(
        job_.MasterTree, job_.MirrorTree, job_.MasterDirectory, job_.MirrorDirectory,
        std::move(pairs), job_.CancelRequested, QORHelperThreads(job_.ScanCallsInFlight));
  }

  // Names that differ only in case are one name on a mirror that does not
  // tell case apart: the second (in name order) and everything below it would
  // be written over the first, run after run. It is refused with an error line
  // and counts as equal, so nothing acts on it; a mirror entry it was paired
  // with is the first name's now, or to be deleted.
  void RefuseCaseTwins() {
    if (job_.MirrorVolume.CaseSensitive || masterCount_ <= 1) return;
    const QORDirTree& tree = job_.MasterTree;
    const QORCollator folding(/*caseSensitive=*/false);
    std::unordered_set<std::string> seen;  // the directory's number, then the folded name's key
    std::string key;
    std::string folded;
    for (std::int32_t i = 0; i < masterCount_; ++i) {
      QORDirTreeItem& master = *master_[i];
      const bool belowRefused =
          master.Parent != kQORNoParent && refused_.contains(&tree.Item(master.Parent));
      if (!belowRefused) {
        folding.ComponentKey(tree.Name(master), &folded);
        key.assign(reinterpret_cast<const char*>(&master.Parent), sizeof master.Parent);
        key.append(folded);
        if (seen.insert(key).second) continue;
        reporter_.SendLogLine(u"Error name differs only in case - ", masterAtMirror_.Path(master),
                              LogRed);
      }
      refused_.insert(&master);
      if (master.Partner != nullptr && master.Partner != &master) master.Partner->Partner = nullptr;
      master.Partner = &master;
      master.AccessDiffers = 0;
    }
  }

  // A pair found equal in content: the mirror entry may still differ in who
  // may use it. Then it keeps its data and gets its master's access later.
  void CompareAccess(QORDirTreeItem& master, const QORDirTreeItem& mirror) {
    if (!QORAccessDiffers(job_.MasterTree, master, job_.MirrorTree, mirror, accessRule_)) return;
    master.AccessDiffers = 1;
    const std::u16string_view mirrorPath = mirrorPath_.Path(mirror);
    reporter_.SendCurrentItem(mirrorPath);
    reporter_.SendLogLine(u"Attributes are different - ", mirrorPath, LogOrange, LineDiffers);
    // The change must reach the mirror's own spelling of the entry.
    if (job_.MasterTree.CaseSensitiveOrder == 0) {
      job_.MirrorSpelling.Record(masterName_.RelativeName(master),
                                 mirrorName_.RelativeName(mirror));
    }
  }

  void Judge(QORDirTreeItem& master) {
    if (refused_.contains(&master)) return;
    QORDirTreeItem* const partner = master.Partner;
    if (partner != nullptr && partner != &master) master.AccessDiffers = 0;  // a fresh verdict
    if (partner == nullptr || partner == &master) {
      if (reportAbsent_) {
        const std::u16string_view absent = ComparesContents(options_.CompareType)
                                               ? u"The file does not exist - "
                                               : u"Not exist - ";
        reporter_.SendLogLine(absent, masterAtMirror_.Path(master), LogYellow, LineMissingInMirror);
      }
      return;
    }
    if (master.IsDirectory()) {
      CompareAccess(master, *partner);
      return;
    }

    // A pair that the snapshots show equal is settled without a word; the
    // mirror path becomes the current item when a pair is read or logged.
    const Step step = StepFor(master, *partner);
    if (step == Step::Equal) {
      CompareAccess(master, *partner);
      return;
    }
    const std::u16string_view mirrorPath = mirrorPath_.Path(*partner);
    reporter_.SendCurrentItem(mirrorPath);
    switch (step) {
      case Step::Link:
        CompareTargets(master, *partner, mirrorPath);
        break;
      case Step::Size:
        Unpair(master, *partner);
        reporter_.SendLogLine(u"File has different size - ", mirrorPath, LogYellow, LineDiffers);
        break;
      case Step::Time:
        Unpair(master, *partner);
        reporter_.SendLogLine(u"File has different time - ", mirrorPath, LogOrange, LineDiffers);
        break;
      case Step::Contents:
        CompareContents(master, *partner, mirrorPath);
        if (master.Partner == partner) CompareAccess(master, *partner);
        break;
      case Step::Equal:
        break;
    }
  }

  // A pair found different: the master item is to be copied, and the copy
  // pass replaces the mirror item with it in one step, below the mirror's
  // spelling of its name, so the removal pass leaves it alone.
  void Unpair(QORDirTreeItem& master, QORDirTreeItem& mirror) {
    master.Partner = nullptr;
    mirror.Partner = nullptr;
    mirror.Replaced = 1;
    if (job_.MasterTree.CaseSensitiveOrder == 0) {
      job_.MirrorSpelling.Record(masterName_.RelativeName(master),
                                 mirrorName_.RelativeName(mirror));
    }
  }

  // The target text of a link of the tree, read through the directory that
  // holds it; false when it cannot be (any more).
  static bool ReadLink(QORDirectoryChain& chain, const QORDirTree& tree, const QORDirTreeItem& item,
                       std::u16string* name, std::u16string* target) {
    const std::u16string_view directory = item.Parent == kQORNoParent
                                              ? std::u16string_view()
                                              : tree.RelativeName(tree.Item(item.Parent), name);
    QORDirectoryChain::Handle handle;
    return chain.Find(directory, &handle) == QORDirectoryChain::Reach::Opened &&
           handle->ReadLink(tree.Name(item), target);
  }

  // Two links are equal when their target texts are, whatever the compare
  // type; what they point to is never read. The texts are read even when the
  // sizes differ: not every file system gives a link the length of its
  // target as its size. A link that cannot be read leaves the pair equal, as
  // a file that cannot be opened does.
  void CompareTargets(QORDirTreeItem& master, QORDirTreeItem& mirror,
                      std::u16string_view mirrorPath) {
    if (!ReadLink(masterChain_, job_.MasterTree, master, &linkDirectory_, &masterTarget_)) {
      const std::u16string reason = QORLastErrorText();  // before anything else is called
      reporter_.SendErrorLine(u"Error reading link - ", masterPath_.Path(master), reason);
      return;
    }
    if (!ReadLink(mirrorChain_, job_.MirrorTree, mirror, &linkDirectory_, &mirrorTarget_)) {
      reporter_.SendErrorLine(u"Error reading link - ", mirrorPath, QORLastErrorText());
      return;
    }
    if (masterTarget_ == mirrorTarget_) return;
    Unpair(master, mirror);
    reporter_.SendLogLine(u"Link has different target - ", mirrorPath, LogYellow, LineDiffers);
  }

  // A file that cannot be opened leaves the pair equal; a short read makes it
  // different. The readers close both files however their reading ends.
  void CompareContents(QORDirTreeItem& master, QORDirTreeItem& mirror,
                       std::u16string_view mirrorPath) {
    reporter_.SendProgressIfMoved(ReportItemProgress, 0);
    const std::size_t pair = nextPair_++;
    const QORContentReader::Outcome outcome = reader_->Take(pair, reporter_);
    // The reader kept the code of a failed call; its text is made here.
    const auto reason = [&] { return QORErrorText(reader_->Error(pair)); };
    bool different = false;
    switch (outcome) {
      case QORContentReader::Outcome::MasterNotOpened:
        reporter_.SendErrorLine(u"Error opening file - ", masterPath_.Path(master), reason());
        return;
      case QORContentReader::Outcome::MirrorNotOpened:
        reporter_.SendErrorLine(u"Error opening file - ", mirrorPath, reason());
        return;
      case QORContentReader::Outcome::MasterShort:
        reporter_.SendErrorLine(u"Error reading file - ", masterPath_.Path(master), reason());
        different = true;
        break;
      case QORContentReader::Outcome::MirrorShort:
        reporter_.SendErrorLine(u"Error reading file - ", mirrorPath, reason());
        different = true;
        break;
      case QORContentReader::Outcome::Different:
        different = true;
        break;
      default:
        break;
    }
    if (different) {
      Unpair(master, mirror);
      reporter_.SendLogLine(u"Binary difference - ", mirrorPath, LogOrange, LineDiffers);
    }
    reporter_.SendProgressIfMoved(ReportItemProgress, 0);
  }

  void Settle() {
    for (std::int32_t i = 0; i < masterCount_; ++i) {
      QORDirTreeItem& master = *master_[i];
      QORDirTreeItem* const partner = master.Partner;
      if (partner != nullptr && partner != &master) {
        partner->Partner = partner;
        master.Partner = &master;
      }
    }
  }

  bool AnythingLeft() const {
    for (std::int32_t i = 0; i < masterCount_; ++i) {
      if (master_[i]->Partner == nullptr || master_[i]->AccessDiffers != 0) return true;
    }
    for (std::int32_t j = 0; j < mirrorCount_; ++j) {
      if (mirror_[j]->Partner == nullptr) return true;
    }
    return false;
  }

  QORJobState& job_;
  QORReporter& reporter_;
  const QORJobOptions& options_;
  QORDirTreeItem* const* const master_;
  QORDirTreeItem* const* const mirror_;
  const std::int32_t masterCount_;
  const std::int32_t mirrorCount_;
  const bool reportAbsent_;
  // Reads the pairs of a binary comparison ahead; the verdicts take them in turn.
  std::unique_ptr<QORContentReader> reader_;
  std::size_t nextPair_ = 0;
  // Relative names of the items the matching looks at, and of those it looks
  // ahead to; paths for the log lines and files.
  QORNameBuilder masterName_;
  QORNameBuilder masterAhead_;
  QORNameBuilder mirrorName_;
  QORNameBuilder mirrorAhead_;
  QORNameBuilder masterPath_;      // below the master root
  QORNameBuilder masterAtMirror_;  // master names below the mirror root
  QORNameBuilder mirrorPath_;      // below the mirror root
  std::u16string spelled_;
  // A group of names that differ only in case: their names, where each master
  // item belongs in the mirror, and which items are taken.
  std::vector<std::u16string> masterNames_;
  std::vector<std::u16string> mirrorNames_;
  std::vector<std::u16string> targets_;
  std::vector<std::uint8_t> masterTaken_;
  std::vector<std::uint8_t> mirrorTaken_;
  // Where the links are read, reached without following a link.
  QORDirectoryChain masterChain_;
  QORDirectoryChain mirrorChain_;
  const QORAccessRule accessRule_;
  // Master items refused as a second name differing only in case.
  std::unordered_set<const QORDirTreeItem*> refused_;
  std::u16string linkDirectory_;  // reused texts
  std::u16string masterTarget_;
  std::u16string mirrorTarget_;
};

}  // namespace

bool ComparePass(QORJobState& job, bool reportAbsent, double start, double end) {
  return ComparisonPass(job, reportAbsent).Run(start, end);
}
