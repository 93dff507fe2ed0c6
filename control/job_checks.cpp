/*
 * Runs the job checks in a fixed order, and the first refusal wins, carrying its reason and log
 * line. A job that passes gets both roots with a trailing separator. QORRequestFor copies those
 * roots and the setup's fields into the request sent to the worker.
 */
#include "control/job_checks.h"

#include <utility>

#include "control/drive_kind.h"
#include "control/empty_master.h"
#include "engine/root_check.h"
#include "fs/dir_relation.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "platform/volume.h"

namespace {

// True when path names the root itself, as written or once resolved: a link
// to the root, or a detour through "..", is the root all the same.
bool NamesRoot(std::u16string_view path, std::u16string_view root) {
  if (root.empty()) return false;
  // An empty root never matches. The path is resolved only when it differs as written.
  return path == root || QORResolvedPath(path) == root;
}

// "... directory does not exist - path", or "... path is not a directory - path" when an
// entry of another kind (a file, a dangling link) holds the name.
std::u16string NotThereLine(std::u16string_view which, std::u16string_view path) {
  // Readable attributes mean some entry holds the name, so the line says "not a directory" rather
  // than "does not exist".
  const bool somethingThere = QORGetAttr(path) != kQORInvalidAttributes;
  return std::u16string(which) +
         (somethingThere ? u" path is not a directory - " : u" directory does not exist - ") +
         std::u16string(path);
}

QORJobCheck Refused(QORRefusalReason reason, std::u16string line) {
  return QORJobCheck{.Refusal = QORJobRefusal{.Reason = reason, .Line = std::move(line)},
                     .Roots = {}};
}

}  // namespace

QORJobCheck QORCheckJob(JobType job, std::u16string_view master, std::u16string_view mirror,
                        const QORJobSetup& setup) {
  using enum QORRefusalReason;
  if (master.empty()) return Refused(DirectoryNotGiven, u"Master directory is not given");
  if (mirror.empty()) return Refused(DirectoryNotGiven, u"Mirror directory is not given");
  // Both paths are checked for being absolute before either is checked for existence, so a
  // relative missing path is refused as relative.
  for (const std::u16string_view path : {master, mirror}) {
    if (!QORIsAbsolutePath(path)) {
      return Refused(RelativePath, u"Directory path is not absolute - " + std::u16string(path));
    }
  }
  for (const auto& [path, name] : {std::pair{master, std::u16string_view(u"Master")},
                                   std::pair{mirror, std::u16string_view(u"Mirror")}}) {
    if (!QORDirExists(path)) return Refused(DirectoryMissing, NotThereLine(name, path));
  }
  // The separators are added only after the paths are known to be existing directories; the later
  // checks work on these forms.
  QORCheckedRoots roots{.Master = QORAddBackslash(master), .Mirror = QORAddBackslash(mirror)};

  if (setup.DoNotModifyRoot) {
    const std::u16string root = QORDriveRoot(roots.Mirror);
    // Only a fixed drive's root is refused; the root of any other drive type passes.
    if (NamesRoot(roots.Mirror, root) && QORGetDriveType(root) == QORDriveFixed) {
      return Refused(DriveRoot, u"Attempt to modify HDD root");
    }
  }
  // An empty text from QORRootsRefusal means the two roots are apart; otherwise that text becomes
  // the log line.
  if (const std::u16string_view refusal = QORRootsRefusal(roots.Master, roots.Mirror);
      !refusal.empty()) {
    return Refused(Overlap, std::u16string(refusal));
  }
  // This check runs last, only for a full mirror, and only when an empty master is not allowed.
  if (job == JobMirrorFull && !setup.AllowEmptyMaster &&
      QORMirrorWouldBeEmptied(roots.Master, roots.Mirror)) {
    return Refused(EmptyMaster, u"Master directory is empty - " + roots.Master);
  }
  return QORJobCheck{.Refusal = std::nullopt, .Roots = std::move(roots)};
}

QORJobRequest QORRequestFor(const QORCheckedRoots& roots, const QORJobSetup& setup) {
  return QORJobRequest{.MasterDir = roots.Master,
                       .MirrorDir = roots.Mirror,
                       .CompareType = setup.CompareType,
                       .CaseSensitive = setup.CaseSensitive,
                       .DosTime = setup.DosTime,
                       .Exclusions = setup.Exclusions,
                       .MaxDelete = setup.MaxDelete,
                       .Keep = setup.Keep,
                       .Verify = setup.Verify,
                       .AskBeforeDeleting = setup.AskBeforeDeleting,
                       .CallsInFlight = setup.CallsInFlight};
}
