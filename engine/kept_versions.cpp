/*
 * Sends the entries a job deletes or replaces to one of two owned helpers, a versions folder or
 * the trash, as options.Keep.Place chooses. CheckFolder only validates and changes nothing. Open
 * builds the helper for the chosen place and sets place_; Close drops both helpers and resets
 * place_ to Nowhere. Move, KeepReplaced and the three log texts branch on place_, and
 * RemoveOldRuns prunes old run folders only when place_ is Versions. Move and KeepReplaced
 * dereference the helper for the current place, so they presuppose a successful Open that chose
 * Versions or Trash.
 */
#include "engine/kept_versions.h"

#include "engine/exclusions.h"
#include "engine/protocol.h"
#include "fs/dir_relation.h"
#include "fs/path.h"
#include "fs/trash.h"
#include "fs/versions_folder.h"
#include "platform/system_error.h"

QORKeptVersions::QORKeptVersions() = default;
QORKeptVersions::~QORKeptVersions() = default;

bool QORKeptVersions::CheckFolder(const QORJobOptions& options, const QORExclusions& exclusions,
                                  QORReporter& reporter) const {
  // Trash and deletion need no folder, so they pass without a check.
  if (options.Keep.Place != EntriesToVersions) return true;
  const std::u16string& folder = options.Keep.VersionsFolder;
  // An empty name is refused before QORVersionsFolderRefusal sees it, and the mirror root is the
  // path shown in the line.
  if (folder.empty()) {
    reporter.SendRefusal(u"No versions folder is named for the mirror - ", options.MirrorRoot);
    return false;
  }
  // The lambda answers, for a relative name taken as a directory, whether the job's exclusions
  // leave it out. An empty result means the folder is not refused.
  const std::u16string_view refusal = QORVersionsFolderRefusal(
      folder, options.MasterRoot, options.MirrorRoot, [&](std::u16string_view relativeName) {
        return exclusions.ExcludesPath(relativeName, /*isDirectory=*/true);
      });
  if (refusal.empty()) return true;
  reporter.SendRefusal(refusal, folder);
  return false;
}

bool QORKeptVersions::Open(const QORJobOptions& options, const QORLocalTime& runStart,
                           QORReporter& reporter) {
  // Close comes first so that a repeated Open drops the helper and place of the last one. place_
  // stays Nowhere unless a branch below succeeds.
  Close();
  switch (options.Keep.Place) {
    case EntriesToVersions:
      versions_ = std::make_unique<QORVersionsFolder>();
      // On failure the helper is released, so place_ stays Nowhere and Keeps() reports false.
      if (!versions_->Open(options.Keep.VersionsFolder, runStart)) {
        reporter.SendRefusal(u"Versions folder cannot be made - ", options.Keep.VersionsFolder);
        versions_.reset();
        return false;
      }
      place_ = Place::Versions;
      return true;
    case EntriesToTrash: {
      trash_ = std::make_unique<QORTrash>();
      // The trash opens against the mirror root, and it returns an empty refusal text on success.
      const std::u16string_view refusal = trash_->Open(options.MirrorRoot);
      if (!refusal.empty()) {
        reporter.SendRefusal(refusal, options.MirrorRoot);
        trash_.reset();
        return false;
      }
      place_ = Place::Trash;
      return true;
    }
    // Deletion, and any other value, needs no helper: the result is true with place_ left Nowhere,
    // so entries are deleted.
    default:
      return true;
  }
}

void QORKeptVersions::Close() {
  place_ = Place::Nowhere;
  versions_.reset();
  trash_.reset();
}

std::u16string_view QORKeptVersions::PlaceInMirror() const {
  // Empty whenever no trash is open, which includes after Close and when the versions folder was
  // chosen.
  return trash_ ? std::u16string_view(trash_->PlaceInMirror()) : std::u16string_view();
}

QORSetAside QORKeptVersions::Move(QORFileHandle directory, std::u16string_view name,
                                  std::u16string_view relativeName) {
  // Any place other than Versions goes to trash_, so this relies on Open having set Versions or
  // Trash.
  return place_ == Place::Versions ? versions_->MoveEntry(directory, name, relativeName)
                                   : trash_->MoveEntry(directory, name, relativeName);
}

QORSetAside QORKeptVersions::KeepReplaced(QORFileHandle directory, std::u16string_view name,
                                          std::u16string_view relativeName) {
  return place_ == Place::Versions ? versions_->KeepReplaced(directory, name, relativeName)
                                   : trash_->KeepReplaced(directory, name, relativeName);
}

std::u16string_view QORKeptVersions::MovedText() const {
  // Any place other than Versions, Nowhere included, gets the trash wording.
  return place_ == Place::Versions ? u"File is moved to versions - "
                                   : u"File is moved to the trash - ";
}

std::u16string_view QORKeptVersions::ReplacedText() const {
  return place_ == Place::Versions ? u"Replaced file is moved to versions - "
                                   : u"Replaced file is moved to the trash - ";
}

std::u16string_view QORKeptVersions::MoveFailedText() const {
  return place_ == Place::Versions ? u"Error moving file to versions - "
                                   : u"Error moving file to the trash - ";
}

void QORKeptVersions::RemoveOldRuns(const QORJobOptions& options, QORReporter& reporter) {
  // Pruning only happens into a versions folder, and a negative KeepDays turns it off.
  if (place_ != Place::Versions || options.Keep.KeepDays < 0) return;
  const QORVersionsFolder::Removal removal =
      versions_->RemoveRunsOlderThan(options.Keep.KeepDays, QORLocalTimeNow());
  // The removed and failed names are relative to the folder, so one absolute prefix ending in a
  // separator is built once and joined to each name.
  const std::u16string folder = QORAddBackslash(QORMakeAbsolute(options.Keep.VersionsFolder));
  for (const std::u16string& name : removal.Removed) {
    // PostLogLine does not check for cancellation, so the lines for what was removed still go out
    // after a cancel request.
    reporter.PostLogLine(u"Old versions are removed - ", folder + name, LogGrey);
  }
  for (const QORVersionsFolder::Removal::Failure& failure : removal.Failed) {
    // A failure does not stop the loop. Its system error code becomes the line's reason text.
    reporter.PostErrorLine(u"Error removing old versions - ", folder + failure.Name,
                           QORErrorText(failure.Error));
  }
}
