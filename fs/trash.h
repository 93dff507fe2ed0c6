// The desktop's trash (freedesktop.org Trash specification 1.0) as the place
// for deleted and replaced mirror entries, so that a file manager lists them
// and can restore each to where it was.
//
// The trash is the one on the mirror's file system, so every move is a
// rename: the home trash ($XDG_DATA_HOME/Trash, by default
// ~/.local/share/Trash) when it lies on the mirror's mount, else the trash of
// the mount's top directory: $topdir/.Trash/$uid when $topdir/.Trash is a
// directory with the sticky bit (not a link), otherwise $topdir/.Trash-$uid.
// What is missing is made, owner only. Each entry gets info/NAME.trashinfo,
// made exclusively before the entry is renamed to files/NAME; a NAME already
// taken gets a number ("photo.2.jpg"). The optional directorysizes cache is
// not kept.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "fs/file_ops.h"
#include "fs/set_aside.h"
#include "platform/local_time.h"

// The content of a .trashinfo file: "[Trash Info]", Path= with the path
// percent-encoded byte by byte (all but letters, digits, "-._~/"), and
// DeletionDate=YYYY-MM-DDThh:mm:ss in local time.
std::string QORTrashInfoText(std::u16string_view path, const QORLocalTime& deletion);

class QORTrash {
 public:
  QORTrash();
  ~QORTrash();
  QORTrash(const QORTrash&) = delete;
  QORTrash& operator=(const QORTrash&) = delete;

  // Finds (and makes where missing) the trash for entries of the mirror
  // mirrorRoot. Empty on success; otherwise why no trash can take them, as
  // the fixed start of a refusal line that the mirror's path follows.
  std::u16string_view Open(std::u16string_view mirrorRoot);

  // Moves the entry name (file, link or directory with all it holds) out of
  // the mirror directory handle directory into the trash; relativeName is its
  // path relative to the mirror root, which the .trashinfo records. Moved,
  // Missing or Failed (then no .trashinfo is left either).
  QORSetAside MoveEntry(QORFileHandle directory, std::u16string_view name,
                        std::u16string_view relativeName);
  // Keeps the file or link name, about to be replaced, in the trash: a hard
  // link (Linked), so that the replacement can still be renamed over it in
  // one step; moved (Moved) where the file system refuses the link.
  QORSetAside KeepReplaced(QORFileHandle directory, std::u16string_view name,
                           std::u16string_view relativeName);

  // The trash directory in use (the one holding files/ and info/), for the log.
  const std::u16string& Path() const { return path_; }
  // The trash directory's name relative to the mirror root when it lies
  // inside the mirror (a mirror that is its mount's top directory, or one
  // that holds the home), else empty. The job must leave it out on both
  // sides, or the trash would be mirrored, and moved into itself.
  const std::u16string& PlaceInMirror() const { return placeInMirror_; }

 private:
  struct Handles;

  QORSetAside SetAside(QORFileHandle directory, std::u16string_view name,
                       std::u16string_view relativeName, bool linkFirst);

  std::unique_ptr<Handles> handles_;
  std::u16string path_;
  std::u16string placeInMirror_;
  // What Path= records before the relative name: the mirror's absolute path
  // for the home trash, its path below the top directory otherwise.
  std::string pathPrefix_;
};
