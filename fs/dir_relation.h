// How two directories relate on disk: compared as the directories they are,
// not as texts. Both paths are made absolute and resolved ("." and "..",
// repeated separators, links); identity is the device and inode, so a bind
// mount or a differently spelled path on a case-folding file system is
// recognised too.
#pragma once

#include <string>
#include <string_view>

enum class QORDirRelation {
  Unrelated,
  Same,               // one directory (or one path not yet created)
  FirstInsideSecond,  // first lies somewhere below second
  SecondInsideFirst,  // second lies somewhere below first
  Unresolvable,       // a path no system call could take (it holds a NUL code unit)
};

// A path that does not exist (yet) is judged by its deepest existing ancestor
// and the names below it, so a mirror that a job would create inside the
// master is already "inside". A relative path is taken relative to the
// current directory.
QORDirRelation QORRelateDirectories(std::u16string_view first, std::u16string_view second);

// True when path is absolute: it does not depend on the current directory.
bool QORIsAbsolutePath(std::u16string_view path);
// path itself when absolute, else the current directory joined with it (by
// text: nothing is resolved); path itself when the current directory is unknown.
std::u16string QORMakeAbsolute(std::u16string_view path);
// The path with links, "." and ".." and repeated separators resolved, ending
// in a separator; empty when it cannot be resolved (nothing is there, a part
// cannot be searched, or it holds a NUL code unit).
std::u16string QORResolvedPath(std::u16string_view path);
