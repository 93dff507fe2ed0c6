// Earlier versions of mirror entries kept in a folder the user names: each
// run's entries go below a run folder named for the run's start in local
// time ("2026-12-13 180512"), at their paths relative to the mirror root.
// Every move is a rename on one file system, so nothing is copied and no
// entry is ever half kept.
//
// The versions folder's own path is the user's choice and is followed like a
// root's; below it, and in the mirror, no operation follows a link: entries
// are named by a handle on the directory that holds them and their name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_ops.h"
#include "fs/set_aside.h"
#include "platform/local_time.h"

// Why folder cannot keep the versions of the mirror mirrorRoot for a job
// from masterRoot, as the fixed start of a refusal line (the folder's path
// follows it); empty when it can. Refused: a folder inside the master, one
// that holds the master or the mirror, one inside the mirror unless that part
// of the mirror is left out of the job (excludedInMirror says so for the
// folder's name relative to the mirror root, asked only then), one on another
// file system or mount than the mirror (a move must be a rename), something
// other than a directory, and a folder that can neither be written nor made.
// Nothing is created.
std::u16string_view QORVersionsFolderRefusal(
    std::u16string_view folder, std::u16string_view masterRoot, std::u16string_view mirrorRoot,
    const std::function<bool(std::u16string_view relativeName)>& excludedInMirror);

// The run folder's name for a run started at start (local time): "YYYY-MM-DD hhmmss".
std::u16string QORRunFolderName(const QORLocalTime& start);
// True when name has the form of a run folder, the name above or that name
// with a suffix " (n)"; *start gets its date and time (day of the week and
// milliseconds 0).
bool QORParseRunFolderName(std::u16string_view name, QORLocalTime* start);

class QORVersionsFolder {
 public:
  QORVersionsFolder();
  ~QORVersionsFolder();
  QORVersionsFolder(const QORVersionsFolder&) = delete;
  QORVersionsFolder& operator=(const QORVersionsFolder&) = delete;

  // Opens the versions folder, making it and its missing parents (owner
  // only) when needed, for a run started at runStart. The run folder itself
  // is made with the first entry kept, so a run that keeps nothing leaves
  // none; its name gets a suffix " (2)", " (3)", ... when taken.
  bool Open(std::u16string_view folder, const QORLocalTime& runStart);

  // Moves the entry name (a file, a link, or a directory with all it holds)
  // out of the mirror directory handle directory into the run folder, at
  // relativeName (its path relative to the mirror root), making the folders
  // on the way. A directory whose place is taken already by a folder made on
  // the way for entries below it is merged: the mirror directory, empty by
  // then, is removed. Moved, Missing or Failed.
  QORSetAside MoveEntry(QORFileHandle directory, std::u16string_view name,
                        std::u16string_view relativeName);
  // Keeps the file or link name in directory, which is about to be replaced,
  // at relativeName in the run folder: hard-linked there (Linked), so the
  // replacement can still be renamed over it in one step; moved (Moved) where
  // the file system refuses the link.
  QORSetAside KeepReplaced(QORFileHandle directory, std::u16string_view name,
                           std::u16string_view relativeName);

  // The run folder's full path once made (empty before), for the log.
  const std::u16string& RunFolderPath() const { return runFolderPath_; }

  // What RemoveRunsOlderThan did: the names of the run folders.
  struct Removal {
    std::vector<std::u16string> Removed;
    // Left in place, maybe in part, with the code of the first call that
    // failed (QORErrorText tells it).
    struct Failure {
      std::u16string Name;
      int Error = 0;
    };
    std::vector<Failure> Failed;
  };
  // Removes, with everything in them, the run folders whose names lie more
  // than days calendar days before now (by the name's date and time), except
  // this run's own. Only directories whose names have the run folder's form
  // are touched, and no link is followed, below them either.
  Removal RemoveRunsOlderThan(int days, const QORLocalTime& now);

 private:
  struct Handles;

  // The run folder, made at the first call.
  bool MakeRunFolder();
  QORSetAside SetAside(QORFileHandle directory, std::u16string_view name,
                       std::u16string_view relativeName, bool linkFirst);

  std::unique_ptr<Handles> handles_;
  std::u16string folderPath_;
  std::u16string runFolderName_;  // empty until made
  std::u16string runFolderPath_;
  QORLocalTime runStart_;
};
