#include "control/empty_master.h"

#include "fs/file_search.h"
#include "fs/temp_name.h"

namespace {

enum class Content { Empty, HasEntries, Unlistable };

enum class Leftovers { Count, Skip };

// A copy left behind by a run that was stopped is no entry of the mirror: the
// next run removes it.
Content ContentOf(std::u16string_view directory, Leftovers leftovers) {
  QORFileSearchW search;
  // The listing names "." and ".." as well, as the platform's find functions do.
  for (bool found = search.Start(directory, u"*", /*recursive=*/false); found;
       found = search.Advance()) {
    if (search.Name == u"." || search.Name == u"..") continue;
    if (leftovers == Leftovers::Skip && QORIsLeftoverCopy(search)) continue;
    return Content::HasEntries;
  }
  return search.RootUnlistable ? Content::Unlistable : Content::Empty;
}

}  // namespace

bool QORMirrorWouldBeEmptied(std::u16string_view master, std::u16string_view mirror) {
  return ContentOf(master, Leftovers::Count) == Content::Empty &&
         ContentOf(mirror, Leftovers::Skip) == Content::HasEntries;
}
