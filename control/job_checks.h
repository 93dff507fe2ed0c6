// The checks every job passes before its request is sent, in the window and
// on the command line alike: both directories given, absolute and there; the
// mirror not the root of a fixed drive (unless allowed); the two apart; and a
// full mirror not emptying the mirror from an empty master (unless allowed).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "control/job_setup.h"
#include "engine/protocol.h"

enum class QORRefusalReason {
  DirectoryNotGiven,  // an empty path
  RelativePath,       // it would depend on the working directory
  DirectoryMissing,   // no directory there (nothing, or an entry of another kind)
  DriveRoot,          // the mirror is the root of a fixed drive
  Overlap,            // the two are one directory, or one lies inside the other
  EmptyMaster,        // a full mirror would empty the mirror
};

struct QORJobRefusal {
  QORRefusalReason Reason;
  std::u16string Line;  // the log line that says why
};

// The two roots a request carries, each ending in one separator.
struct QORCheckedRoots {
  std::u16string Master;
  std::u16string Mirror;
};

struct QORJobCheck {
  std::optional<QORJobRefusal> Refusal;
  QORCheckedRoots Roots;  // set when nothing refused the job
};

// master and mirror as the user gave them; a relative path is refused.
QORJobCheck QORCheckJob(JobType job, std::u16string_view master, std::u16string_view mirror,
                        const QORJobSetup& setup);

// The request of a job that passed the checks.
QORJobRequest QORRequestFor(const QORCheckedRoots& roots, const QORJobSetup& setup);
