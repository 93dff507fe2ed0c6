// Keeps every change of a mirror inside the mirror directory: an entry below the
// mirror root may be changed only when no directory on its way down from the
// root is a symbolic link, so nothing outside is reached through a link that
// the tree holds (the root itself may be a link: the user chose it).
#pragma once

#include <string>
#include <string_view>

class QORMirrorGuard {
 public:
  enum class Parents {
    Real,         // every directory between the root and the entry exists, none a link
    Incomplete,   // one is missing or not a directory: nothing can be reached through it
    ThroughLink,  // one is a link: the entry must not be changed
  };

  // root ends in a separator.
  explicit QORMirrorGuard(std::u16string_view root);

  // Checks the directories between the root and the entry relativeName. Each
  // directory costs one attribute query per pass: the last directory found real
  // is remembered with all its parents, which suits a walk in name order.
  Parents CheckParents(std::u16string_view relativeName);
  // The caller made or found relativeName as a real directory.
  void NoteDirectory(std::u16string_view relativeName);

 private:
  bool Verified(std::u16string_view directory) const;

  std::u16string root_;
  std::u16string verified_;  // relative directory known to be real, parents included
  std::u16string probe_;     // reused full path
};
