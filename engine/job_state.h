// What the worker keeps from one request to the next: the options of the last
// request, the two snapshots with their comparison marks, and the report sender.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dir_tree.h"
#include "engine/mirror_spelling.h"
#include "engine/protocol.h"
#include "fs/volume_probe.h"
#include "engine/worker.h"

struct QORJobState {
  QORJobState(QORChannel& reports, const std::atomic<std::uint8_t>& cancelRequested)
      : CancelRequested(cancelRequested), Reporter(reports, cancelRequested) {}

  // Clears MirrorTree, then MasterTree, and forgets what belonged to them.
  void ClearTrees() {
    MirrorTree.ClearTree();
    MasterTree.ClearTree();
    MasterUnlistable.clear();
    MirrorSpelling.Clear();
  }

  QORJobOptions Options;
  QORDirTree MasterTree;
  QORDirTree MirrorTree;
  // Directories below the master root that the last master scan could not list.
  // The comparison keeps what the mirror holds below them.
  std::vector<std::u16string> MasterUnlistable;
  // Master directories that the last comparison paired with a mirror directory
  // spelled differently; the copy pass writes below the mirror's spelling.
  QORMirrorSpelling MirrorSpelling;
  // What the mirror's file system keeps, probed at the start of each job, and
  // the step at which the two trees' times are compared.
  QORVolumeTraits MirrorVolume;
  std::uint64_t TimeResolution = 1;
  // The window's cancel flag, for the threads that work beside the worker.
  const std::atomic<std::uint8_t>& CancelRequested;
  QORReporter Reporter;
};

struct ZB_Thread::State : QORJobState {
  using QORJobState::QORJobState;
};
