// Symbolic links made as Windows keeps them: a new entry whose reparse data
// holds the name the system follows and the name shown to users.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// The name the system follows for a link holding target: a relative target
// (also one from the root of the link's drive, "\name") with '\' for every
// '/', kept relative (*relative set); an absolute one in the kernel's form
// (\??\C:\..., \??\UNC\server\share\...), "C:name" taken from the drive's
// current directory as the system takes it. False when the target can name
// nothing (empty, a NUL, a device).
bool QORLinkSubstituteName(std::u16string_view target, std::u16string* substitute, bool* relative);

// Whether the target leads to a directory from the folder open at folder
// (the link's own folder): a link to a directory must say so when it is
// made. "." and ".." are taken by their text, as the system takes them in a
// link. A target that stays below the folder is reached through the handle,
// wherever the folder's path now leads; one above it or elsewhere from the
// folder's present path. Links on the way are followed, as the link itself
// will follow them; a target that is not there is no directory.
bool QORLinkLeadsToDirectory(HANDLE folder, std::u16string_view target);

// Writes the reparse data of a symbolic link holding target on the entry
// open at entry (with FILE_WRITE_ATTRIBUTES): the substitute name above, the
// target exactly as given as the name shown, which QORLinkTargetOf reads
// back. False with the system's reason (ERROR_PRIVILEGE_NOT_HELD without the
// right to make links, ERROR_NOT_SUPPORTED where the file system has none).
bool QORWriteLinkReparse(HANDLE entry, std::u16string_view target);
