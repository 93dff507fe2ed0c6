// How a job compares and what it guards against: one set of options with
// defaults that the window starts with and the command line starts from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/protocol.h"

struct QORJobSetup {
  std::int32_t CompareType = CompareSizeTime;
  // Refuse the root of a fixed drive as the mirror ("Do not modify HDD root").
  bool DoNotModifyRoot = true;
  // File names differ by case on this platform, so names are matched exactly.
  bool CaseSensitive = true;
  // Times 2 s or an hour apart count as equal. Worked out from the drives of
  // the two folders once they are known (see drive_kind.h).
  bool DosTime = true;
  // A full mirror from a master with no entries onto a mirror with entries.
  bool AllowEmptyMaster = false;
  // Entries left out of both trees (gitignore form, see engine/exclusions.h).
  std::vector<std::u16string> Exclusions;
  // How many mirror entries a full mirror may delete; none set: no limit.
  QORDeletionLimit MaxDelete;
  // Where the mirror entries a job deletes or replaces go: deleted by default.
  QORKeepOptions Keep;
  // Every copy read back from the disk and compared with its master.
  bool Verify = false;
  // When a full mirror asks before it deletes: the window's; never on the
  // command line, where /MAXDELETE refuses instead.
  QORDeletionQuestion AskBeforeDeleting;
  // How many directories a scan reads at once (1 to 64); 0 chooses from how
  // long the first calls take.
  std::int32_t CallsInFlight = 0;

  friend bool operator==(const QORJobSetup&, const QORJobSetup&) = default;
};
