// Earlier versions of mirror entries kept instead of lost: where a job puts
// the entries it deletes and the old versions of the files it replaces, as
// its request chose (the versions folder's run folder, the desktop's trash,
// or nowhere: deleted).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "fs/file_ops.h"
#include "fs/set_aside.h"
#include "platform/local_time.h"

class QORExclusions;
class QORReporter;
class QORTrash;
class QORVersionsFolder;
struct QORJobOptions;

class QORKeptVersions {
 public:
  QORKeptVersions();
  ~QORKeptVersions();
  QORKeptVersions(const QORKeptVersions&) = delete;
  QORKeptVersions& operator=(const QORKeptVersions&) = delete;

  // Checks, before the mirror is touched, that the versions folder of the
  // options can keep the mirror's entries (see QORVersionsFolderRefusal);
  // false after the refusal line. True for the other choices.
  bool CheckFolder(const QORJobOptions& options, const QORExclusions& exclusions,
                   QORReporter& reporter) const;

  // Makes ready the place the options choose, for a run started at runStart,
  // once the mirror root exists: the versions folder (made when missing), or
  // the trash of the mirror's file system. False after the refusal line.
  bool Open(const QORJobOptions& options, const QORLocalTime& runStart, QORReporter& reporter);
  // Forgets the place: entries are deleted again.
  void Close();

  // True when entries go somewhere rather than being deleted.
  bool Keeps() const { return place_ != Place::Nowhere; }
  // The trash's directory relative to the mirror root when it lies inside the
  // mirror (the job leaves it out then), else empty.
  std::u16string_view PlaceInMirror() const;

  // Moves the mirror entry name of the directory handle directory (at
  // relativeName from the mirror root) to the place.
  QORSetAside Move(QORFileHandle directory, std::u16string_view name,
                   std::u16string_view relativeName);
  // Keeps the file or link name, about to be replaced, at the place (Linked
  // or Moved).
  QORSetAside KeepReplaced(QORFileHandle directory, std::u16string_view name,
                           std::u16string_view relativeName);

  // The log line's text for an entry moved, and for the old version of a
  // replaced file, the path following.
  std::u16string_view MovedText() const;
  std::u16string_view ReplacedText() const;
  // The line's text when an entry could not be moved.
  std::u16string_view MoveFailedText() const;

  // At the end of a run into the versions folder with days to keep: removes
  // the run folders older than that, each with a log line.
  void RemoveOldRuns(const QORJobOptions& options, QORReporter& reporter);

 private:
  enum class Place { Nowhere, Versions, Trash };

  Place place_ = Place::Nowhere;
  std::unique_ptr<QORVersionsFolder> versions_;
  std::unique_ptr<QORTrash> trash_;
};
