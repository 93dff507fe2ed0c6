// What the versions folder and the trash share on POSIX: directories opened
// and made below a handle without following links, the test that two places
// share a mount, and an entry set aside by a link or a rename that never
// replaces anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fs/set_aside.h"

// The native form of an entry's own name (one component, not "." or "..");
// false when it is none.
bool QOREntryNativeName(std::u16string_view name, std::string* native);

// Opens the directory name in dirFd for use as a handle (O_PATH), never
// through a link at name; -1 when name is no directory.
int QOROpenDirectoryNoFollow(int dirFd, const char* name);
// The same, making the directory with mode first when name is free.
int QORMakeDirectoryNoFollow(int dirFd, const char* name, unsigned mode);

// The absolute path of path with every link, "." and ".." resolved; empty
// when it cannot be resolved.
std::string QORRealPath(const std::string& path);

// The deepest directory of an absolute path that exists, opened as a handle
// following links (the path is the user's choice, like a root); *existing
// gets its path as the text gave it, *missing the names below it that do not
// exist. -1 (errno telling why) when a component that exists is no directory
// or cannot be reached.
int QOROpenDeepestExisting(const std::string& path, std::string* existing,
                           std::vector<std::string>* missing);
// Opens the directory at path following links, first making it and its
// missing parents owner-only when create is set; -1 on failure.
int QOROpenChosenDirectory(const std::string& path, bool create);

// True when the two handles lie on one file system and one mount: only then
// can an entry be renamed from one into the other.
bool QORSameMount(int a, int b);

// Sets the entry from in fromDir aside as to in toDir: with linkFirst a hard
// link to it is tried first (the entry stays), a rename otherwise or when the
// file system refuses the link. The name to is never replaced: when it is
// taken, *toTaken is set and Failed given.
QORSetAside QORSetAsideEntry(int fromDir, const char* from, int toDir, const char* to,
                             bool linkFirst, bool* toTaken);
