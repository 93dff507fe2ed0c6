/*
 * Turns the relation of the two roots into the text a job is refused with: empty when they lie
 * apart, and the identical-directories text when they are one directory or their relation cannot
 * be resolved.
 */
#include "engine/root_check.h"

#include "fs/dir_relation.h"

std::u16string_view QORRootsRefusal(std::u16string_view master, std::u16string_view mirror) {
  switch (QORRelateDirectories(master, mirror)) {
    case QORDirRelation::Unrelated:
      return {};
    case QORDirRelation::SecondInsideFirst:
      return u"Mirror directory is inside the master directory";
    case QORDirRelation::FirstInsideSecond:
      return u"Master directory is inside the mirror directory";
    case QORDirRelation::Same:
    case QORDirRelation::Unresolvable:
      break;
  }
  return u"Master and Mirror directories are identical";
}
