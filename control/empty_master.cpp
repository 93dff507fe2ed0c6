#include "control/empty_master.h"

#include "fs/file_search.h"

namespace {

enum class Content { Empty, HasEntries, Unlistable };

Content ContentOf(std::u16string_view directory) {
  QORFileSearchW search;
  // The listing names "." and ".." as well, as the platform's find functions do.
  for (bool found = search.Start(directory, u"*", /*recursive=*/false); found;
       found = search.Advance()) {
    if (search.Name != u"." && search.Name != u"..") return Content::HasEntries;
  }
  return search.RootUnlistable ? Content::Unlistable : Content::Empty;
}

}  // namespace

bool QORMirrorWouldBeEmptied(std::u16string_view master, std::u16string_view mirror) {
  return ContentOf(master) == Content::Empty && ContentOf(mirror) == Content::HasEntries;
}
