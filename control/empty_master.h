// The guard against wiping a backup from an empty master: the mount point of
// a disk that did not mount is an empty directory, and a full mirror from it
// would delete everything in the mirror.
#pragma once

#include <string_view>

// True when master holds no entry and mirror holds at least one besides the
// copies a stopped run left behind. A master that cannot be listed is not
// empty here: the job itself refuses to act on it.
bool QORMirrorWouldBeEmptied(std::u16string_view master, std::u16string_view mirror);
