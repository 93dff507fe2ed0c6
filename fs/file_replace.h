// Writing an entry so that it appears only when it is complete: a new file is
// written under a temporary name of its own and then renamed over its
// destination, so an existing file is never opened for writing (a file
// hard-linked elsewhere is replaced in the mirror, never written through).
#pragma once

#include <cstdint>
#include <string_view>

#include "fs/file_ops.h"

// Creates a file that did not exist, for reading and writing, with at most the
// given permission bits; an existing entry of any kind (a link too) fails.
QORFileHandle QORFileCreateNew(std::u16string_view path, std::uint32_t permissions);
// Creates one directory level with at most the given permission bits.
bool QORDirCreateNew(std::u16string_view path, std::uint32_t permissions);
// Renames from over to in one step: to is replaced whole, or stays as it was.
// A directory at to is never replaced.
bool QORFileReplace(std::u16string_view from, std::u16string_view to);
// Waits until the file's data is on the disk.
bool QORFileFlush(QORFileHandle handle);
