// The job sequences: which trees each job scans, which passes it runs with
// which slice of the overall progress, and how it opens and closes.
#include <algorithm>
#include <chrono>
#include <thread>

#include "core/channel.h"
#include "engine/job_roots.h"
#include "engine/job_state.h"
#include "engine/kept_versions.h"
#include "engine/leftovers.h"
#include "engine/passes.h"
#include "engine/root_check.h"
#include "engine/scan.h"
#include "engine/worker.h"
#include "fs/path.h"
#include "fs/volume_probe.h"
#include "platform/local_time.h"
#include "platform/volume.h"

namespace {

// Compare types ordered at or after CompareSizeBinary; RunMirror gives the compare pass a share of
// the progress bar only for these.
bool ReadsContents(std::int32_t compareType) { return compareType >= CompareSizeBinary; }

// A deletion limit as the refusal line gives it.
std::u16string LimitText(const QORDeletionLimit& limit) {
  // Value 500 gives "500"; Value 10 with Percent gives "10%".
  return QORDecimalText(limit.Value) + (limit.Percent ? u"%" : u"");
}

struct DoomedEntries {
  std::uint64_t Entries = 0;
  std::uint64_t Bytes = 0;
};

// What the removal pass would delete: the mirror items without a partner
// that no copy replaces and that hold no excluded entry.
DoomedEntries Doomed(const QORDirTree& mirror) {
  DoomedEntries doomed;
  for (std::int32_t i = 0; i < mirror.ItemCount; ++i) {
    const QORDirTreeItem& item = mirror.Item(static_cast<std::uint32_t>(i));
    // Example: an unpartnered 100-byte file, an unpartnered directory and a partnered file give
    // Entries 2 and Bytes 100, since directories add to Entries but never to Bytes.
    if (item.Partner == nullptr && item.Replaced == 0 && item.HoldsExcluded == 0) {
      ++doomed.Entries;
      if (!item.IsDirectory()) doomed.Bytes += item.Size();
    }
  }
  return doomed;
}

// The pattern that leaves out exactly the directory at relativeName from the root.
std::u16string AnchoredDirectoryPattern(std::u16string_view relativeName) {
  std::u16string pattern = u"/";
  for (const char16_t unit : relativeName) {
    if (unit == kQORPathSeparator) {
      pattern.push_back(u'/');
      continue;
    }
    if (unit == u'\\' || unit == u'*' || unit == u'?' || unit == u'[' || unit == u'!' ||
        unit == u'#' || unit == u' ') {
      pattern.push_back(u'\\');
    }
    pattern.push_back(unit);
  }
  return pattern + u"/";
}

// Closes the place of kept versions however the job ends.
class KeptVersionsScope {
 public:
  explicit KeptVersionsScope(QORKeptVersions& kept) : kept_(kept) {}
  // Runs on every exit from the job function, including the early refusals, so the place of kept
  // versions is always closed.
  ~KeptVersionsScope() { kept_.Close(); }
  KeptVersionsScope(const KeptVersionsScope&) = delete;
  KeptVersionsScope& operator=(const KeptVersionsScope&) = delete;

 private:
  QORKeptVersions& kept_;
};

}  // namespace

bool ZB_Thread::RootsApart() {
  State& job = *state_;
  const std::u16string_view refusal =
      QORRootsRefusal(job.Options.MasterRoot, job.Options.MirrorRoot);
  // An empty text from QORRootsRefusal means the two roots may be used together; otherwise the
  // text is refused with the mirror root as its path.
  if (refusal.empty()) return true;
  job.Reporter.SendRefusal(std::u16string(refusal) + u" - ", job.Options.MirrorRoot);
  return false;
}

bool ZB_Thread::TakeRoots(QORJobRoots& roots, QORJobRoots::Use use) {
  // The roots' relation is checked before anything is opened or locked, and the mirror is probed
  // only after Open, which may have just created it.
  if (!RootsApart() || !roots.Open(use)) return false;
  ProbeMirror();
  return true;
}

bool ZB_Thread::TakeExclusions() {
  State& job = *state_;
  QORExclusionError error;
  // On failure the error's own message is the refusal line, with no path.
  if (job.Exclusions.Compile(job.Options.Exclusions, job.Options.CaseSensitive, &error)) {
    return true;
  }
  job.Reporter.SendRefusal(error.Message(), {});
  return false;
}

bool ZB_Thread::TakeKeptVersions(const QORLocalTime& runStart, bool scans) {
  State& job = *state_;
  if (!job.Kept.Open(job.Options, runStart, job.Reporter)) return false;
  const std::u16string_view trashInMirror = job.Kept.PlaceInMirror();
  // When the job does not scan (after a compare) the snapshots already exist, so the exclusions
  // are not rebuilt.
  if (trashInMirror.empty() || !scans) return true;
  // A trash inside the mirror is no part of it: neither side's scan sees it.
  std::vector<std::u16string> patterns = job.Exclusions.Patterns();
  patterns.push_back(AnchoredDirectoryPattern(trashInMirror));
  QORExclusionError error;
  // The same exclusions plus one pattern for the trash are compiled again, replacing the ones
  // compiled in TakeExclusions.
  if (job.Exclusions.Compile(std::move(patterns), job.Options.CaseSensitive, &error)) return true;
  job.Reporter.SendRefusal(error.Message(), {});
  return false;
}

void ZB_Thread::SendExcludedCount(std::uint64_t excluded) {
  State& job = *state_;
  // With no exclusions no count line is sent, not even a zero.
  if (job.Exclusions.Empty()) return;
  job.Reporter.SendLogLine(u"Entries excluded - ", QORDecimalText(excluded), LogGrey);
}

bool ZB_Thread::DeletionsWithinLimit() {
  State& job = *state_;
  const QORDeletionLimit& limit = job.Options.MaxDelete;
  if (!limit.Set()) return true;
  const std::int32_t count = job.MirrorTree.ItemCount;
  const std::uint64_t doomed = Doomed(job.MirrorTree).Entries;
  // Exceeded is given the doomed count and all mirror items; a refusal reads, for example, "150 of
  // 1000 in the mirror, the limit is 10%".
  if (!limit.Exceeded(doomed, static_cast<std::uint64_t>(count))) return true;
  job.Reporter.SendRefusal(u"Too many entries to delete - ",
                           QORDecimalText(doomed) + u" of " + QORDecimalText(count) +
                               u" in the mirror, the limit is " + LimitText(limit));
  return false;
}

bool ZB_Thread::DeletionsConfirmed() {
  State& job = *state_;
  const QORDeletionQuestion& question = job.Options.AskBeforeDeleting;
  if (!question.Set()) return true;
  const auto mirrorEntries = static_cast<std::uint64_t>(job.MirrorTree.ItemCount);
  const DoomedEntries doomed = Doomed(job.MirrorTree);
  if (!question.Asked(doomed.Entries, mirrorEntries)) return true;
  // Reset before the question is sent, so an answer left from an earlier question cannot be read
  // as this one's.
  DeletionAnswer.store(kNoAnswer);
  job.Reporter.SendDeletionQuestion(doomed.Entries, doomed.Bytes, mirrorEntries);
  std::uint8_t answer = kNoAnswer;
  // Polls every 5 ms until the window answers or KeepRunning drops; ThrowIfCanceled each round
  // lets a cancel end the wait. When KeepRunning drops first, answer stays kNoAnswer and the
  // deletions count as refused.
  while ((answer = DeletionAnswer.load()) == kNoAnswer && KeepRunning.load() != 0) {
    job.Reporter.ThrowIfCanceled();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Only kDeletionsAllowed lets the removal and copy passes run; any other answer logs a line and
  // leaves the mirror unchanged.
  if (answer == kDeletionsAllowed) return true;
  job.Reporter.SendLogLine(u"Deletions not confirmed, nothing is changed - ",
                           QORDecimalText(doomed.Entries) + u" entries", LogGrey);
  return false;
}

void ZB_Thread::ProbeMirror() {
  State& job = *state_;
  QORProbeVolume(job.Options.MirrorRoot, &job.MirrorVolume);
  // A master on FAT keeps even seconds: its copies can say no more.
  const std::uint64_t masterResolution =
      QORIsFatFileSystem(QORVolumeFileSystemName(QORVolumeRoot(job.Options.MasterRoot)))
          ? kQORFatTimeResolution
          : 1;
  // The coarser step wins: a mirror of step 1 with a FAT master compares at kQORFatTimeResolution.
  job.TimeResolution = std::max(job.MirrorVolume.TimeResolution, masterResolution);
}

bool ZB_Thread::ScanBoth() {
  State& job = *state_;
  const bool caseSensitive = job.Options.CaseSensitive;
  // The mirror scan is started in the background before the master is scanned on this thread, so
  // both trees are read at once; a missing mirror root is allowed.
  QORBackgroundScan mirrorScan(job.Options.MirrorRoot, job.MirrorTree, /*rootRequired=*/false,
                               caseSensitive, job.Exclusions, CancelRequested,
                               job.Options.CallsInFlight);
  QORScanOutcome master =
      ScanTree(job.Options.MasterRoot, job.MasterTree, /*rootRequired=*/true, caseSensitive,
               job.Exclusions, job.Reporter, job.Options.CallsInFlight);
  // Kept in the job state so the comparison keeps what the mirror holds below them; ClearTrees
  // empties the list again when the root itself fails.
  for (QORUnlistableDirectory& directory : master.Unlistable) {
    job.MasterUnlistable.push_back(std::move(directory.Path));
  }
  if (master.RootUnlistable) {
    // Nothing is known of the master: no pass may act on the mirror.
    mirrorScan.Stop();
    job.ClearTrees();
    return false;
  }
  // Noted before QORSettleLeftovers runs, so mirror namesakes of master entries are not taken for
  // leftovers.
  QORNoteMasterTemporaryNames(job, master.TemporaryNamed);
  // The mirror's lines follow the master's, as if it had been scanned after it.
  const QORScanOutcome mirror = mirrorScan.Join();
  // The larger count is what later passes use to decide how many streams to keep going.
  job.ScanCallsInFlight = std::max(master.CallsInFlight, mirror.CallsInFlight);
  SendScanEnd(job.Options.MirrorRoot, mirror, job.Reporter);
  SendExcludedCount(master.Excluded + mirror.Excluded);
  QORSettleLeftovers(job, mirror.TemporaryNamed);
  return true;
}

void ZB_Thread::ScanMirror() {
  State& job = *state_;
  const QORScanOutcome outcome =
      ScanTree(job.Options.MirrorRoot, job.MirrorTree, /*rootRequired=*/false,
               job.Options.CaseSensitive, job.Exclusions, job.Reporter, job.Options.CallsInFlight);
  // The master's snapshot, and what its scan found, stay.
  job.ScanCallsInFlight = std::max(job.ScanCallsInFlight, outcome.CallsInFlight);
  SendExcludedCount(outcome.Excluded);
  QORSettleLeftovers(job, outcome.TemporaryNamed);
}

void ZB_Thread::SendEndReports(std::u16string_view endText) {
  QORReporter& reporter = state_->Reporter;
  // Both progress bars go back to zero, then the end text and an empty line.
  reporter.SendProgress(ReportOverallProgress, 0);
  reporter.SendProgress(ReportItemProgress, 0);
  reporter.SendLogLine(endText, LogGrey);
  reporter.SendLogLine(u"", LogWhite);
}

void ZB_Thread::RunMirror(const QORChannelData& request, bool full) {
  State& job = *state_;
  // A new mirror job replaces the snapshots, so a compare result held from before is no longer
  // offered.
  job.Reporter.SendFlag(ReportRunning, true);
  job.Reporter.SendFlag(ReportCompareHeld, false);
  ReadJobRequest(request, job.Options);
  const QORLocalTime runStart = QORLocalTimeNow();
  QORJobRoots roots(job);
  // Declared after roots, so it is destroyed first: kept versions close before the roots are
  // released.
  const KeptVersionsScope keptScope(job.Kept);
  // Each step runs only when the one before succeeded, and each refusal is reported by the step
  // that failed.
  if (TakeExclusions() && job.Kept.CheckFolder(job.Options, job.Exclusions, job.Reporter) &&
      TakeRoots(roots, QORJobRoots::Use::Write) && TakeKeptVersions(runStart, /*scans=*/true) &&
      ScanBoth()) {
    const bool contents = ReadsContents(job.Options.CompareType);
    if (full) {
      // With contents read: compare 0 to 0.45, removal 0.45 to 0.55, copy 0.55 to 1; without,
      // compare gets nothing and removal 0 to 0.1.
      const double compareEnd = contents ? 0.45 : 0;
      const double removalEnd = contents ? 0.55 : 0.1;
      if (ComparePass(job, /*reportAbsent=*/false, 0, compareEnd) && DeletionsWithinLimit() &&
          DeletionsConfirmed()) {
        RemovalPass(job, compareEnd, removalEnd);
        CopyPass(job, removalEnd, 1);
      }
    } else {
      const double compareEnd = contents ? 0.5 : 0;
      if (ComparePass(job, /*reportAbsent=*/false, 0, compareEnd)) CopyPass(job, compareEnd, 1);
    }
    // Old runs of kept versions are removed only when the job got past its checks and scans.
    job.Kept.RemoveOldRuns(job.Options, job.Reporter);
  }
  // A mirror job keeps no snapshot afterwards, unlike RunCompare.
  job.ClearTrees();
  SendEndReports(full ? u"Mirror (full) finished" : u"Mirror (append) finished");
  job.Reporter.SendFlag(ReportRunning, false);
}

void ZB_Thread::RunMirrorFull(const QORChannelData& request) { RunMirror(request, true); }

void ZB_Thread::RunMirrorAppend(const QORChannelData& request) { RunMirror(request, false); }

void ZB_Thread::RunCompare(const QORChannelData& request) {
  State& job = *state_;
  job.Reporter.SendFlag(ReportRunning, true);
  job.Reporter.SendFlag(ReportCompareHeld, false);
  ReadJobRequest(request, job.Options);
  QORJobRoots roots(job);
  // When held, the trees and marks stay for a later subtract or mirror-after-compare, and
  // ReportCompareHeld is set only after the end reports.
  const bool held = TakeExclusions() && TakeRoots(roots, QORJobRoots::Use::Read) && ScanBoth();
  if (held) {
    job.Reporter.SendTreesDiffer(ComparePass(job, /*reportAbsent=*/true, 0, 1));
  }
  SendEndReports(u"Compare finished");
  if (held) job.Reporter.SendFlag(ReportCompareHeld, true);
  job.Reporter.SendFlag(ReportRunning, false);
}

void ZB_Thread::RunSubtract(const QORChannelData& request) {
  State& job = *state_;
  job.Reporter.SendFlag(ReportRunning, true);
  // Only the mirror directory is taken from the request; the master's options, exclusions and
  // snapshot stay from the last compare.
  ReadMirrorDir(request, job.Options);
  // The master snapshot and its marks stay as they are when the new mirror is refused.
  QORJobRoots roots(job);
  if (TakeRoots(roots, QORJobRoots::Use::Read)) {
    // The mirror is rescanned with the exclusions compiled by the last compare, then compared
    // against the kept master snapshot.
    ScanMirror();
    ComparePass(job, /*reportAbsent=*/true, 0, 1);
  }
  SendEndReports(u"Substract finished");
  job.Reporter.SendFlag(ReportRunning, false);
}

void ZB_Thread::RunAfterCompare(const QORChannelData& request, bool full) {
  State& job = *state_;
  job.Reporter.SendFlag(ReportRunning, true);
  // No scan: the passes act on the trees, marks and exclusions that the last compare left.
  ReadMirrorDir(request, job.Options);
  const QORLocalTime runStart = QORLocalTimeNow();
  QORJobRoots roots(job);
  const KeptVersionsScope keptScope(job.Kept);
  if (!job.Kept.CheckFolder(job.Options, job.Exclusions, job.Reporter) ||
      !TakeRoots(roots, QORJobRoots::Use::Write) || !TakeKeptVersions(runStart, /*scans=*/false) ||
      (full && !DeletionsWithinLimit())) {
    // Refused: the kept result stays for another mirror directory.
  } else {
    if (full) {
      // Without a compare pass, removal gets 0 to 0.1 and copy the rest; an append run gives copy
      // the whole bar.
      RemovalPass(job, 0, 0.1);
      CopyPass(job, 0.1, 1);
    } else {
      CopyPass(job, 0, 1);
    }
    job.Kept.RemoveOldRuns(job.Options, job.Reporter);
  }
  SendEndReports(full ? u"Mirror After Compare (full) finished"
                      : u"Mirror After Compare (append) finished");
  job.Reporter.SendFlag(ReportRunning, false);
}

void ZB_Thread::RunAfterCompareFull(const QORChannelData& request) {
  RunAfterCompare(request, true);
}

void ZB_Thread::RunAfterCompareAppend(const QORChannelData& request) {
  RunAfterCompare(request, false);
}
