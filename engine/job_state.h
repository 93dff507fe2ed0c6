// What the worker keeps from one request to the next: the options of the last
// request, the two snapshots with their comparison marks, and the report sender.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/dir_tree.h"
#include "engine/exclusions.h"
#include "engine/kept_versions.h"
#include "engine/mirror_spelling.h"
#include "engine/protocol.h"
#include "fs/dir_handle.h"
#include "fs/volume_probe.h"

struct QORJobState {
  QORJobState(QORChannel& reports, const std::atomic<std::uint8_t>& cancelRequested)
      : CancelRequested(cancelRequested), Reporter(reports, cancelRequested) {}

  // Clears MirrorTree, then MasterTree, and forgets what belonged to them.
  void ClearTrees() {
    MirrorTree.ClearTree();
    MasterTree.ClearTree();
    MasterUnlistable.clear();
    MasterTemporaryNames.clear();
    MirrorSpelling.Clear();
  }

  QORJobOptions Options;
  // The exclusions the two snapshots were taken with, compiled from the
  // request of the last job that scanned both: the jobs after a compare keep
  // to them.
  QORExclusions Exclusions;
  QORDirTree MasterTree;
  QORDirTree MirrorTree;
  // Directories below the master root that the last master scan could not list.
  // The comparison keeps what the mirror holds below them.
  std::vector<std::u16string> MasterUnlistable;
  // Master entries named as the program names its unfinished copies (relative
  // names): ordinary entries, whose namesakes in the mirror are no leftovers.
  std::vector<std::u16string> MasterTemporaryNames;
  // Master directories that the last comparison paired with a mirror directory
  // spelled differently, and master files that differ from a mirror file
  // spelled differently; the copy pass writes below, or over, the mirror's spelling.
  QORMirrorSpelling MirrorSpelling;
  // The two roots while a job runs (QORJobRoots), opened following links as
  // the user chose them; null when one could not be opened. Every pass
  // reaches its entries from them without following a link.
  std::shared_ptr<const QORDirHandle> MasterDirectory;
  std::shared_ptr<const QORDirHandle> MirrorDirectory;
  bool MirrorRootMade = false;  // this job made the mirror root
  // Where the entries this job deletes or replaces go; nowhere (deleted)
  // outside a job that writes to the mirror.
  QORKeptVersions Kept;
  // What the mirror's file system keeps, probed at the start of each job, and
  // the step at which the two trees' times are compared.
  QORVolumeTraits MirrorVolume;
  std::uint64_t TimeResolution = 1;
  // How many directories the last scans read at once (the larger count of
  // the two): the passes after them keep as many streams going.
  int ScanCallsInFlight = 1;
  // The window's cancel flag, for the threads that work beside the worker.
  const std::atomic<std::uint8_t>& CancelRequested;
  QORReporter Reporter;
};
