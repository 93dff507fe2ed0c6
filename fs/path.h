// Text-only path helpers. The separator is the platform's: '/' here, '\' on
// Windows, where the drive colon also ends a directory part.
#pragma once

#include <string>
#include <string_view>

#ifdef _WIN32
inline constexpr char16_t kQORPathSeparator = u'\\';
inline constexpr bool kQORDriveColon = true;
#else
inline constexpr char16_t kQORPathSeparator = u'/';
inline constexpr bool kQORDriveColon = false;
#endif

// The path up to and including its last separator (or drive colon); empty when none.
std::u16string QORExtractPath(std::u16string_view path);
// Appends one separator unless the path already ends in one; "" gives the separator.
std::u16string QORAddBackslash(std::u16string_view path);
std::string QORAddBackslashA(std::string_view path);
// Drops one trailing separator from a non-empty path.
std::u16string QORDelBackslash(std::u16string_view path);

// True for the folder of an installed program (/usr/bin, /usr/local/bin,
// ~/.local/bin, /opt/x/bin): its last part is "bin". Such a program keeps its
// files in the user's folders, never beside itself.
bool QORIsInstalledProgramFolder(std::u16string_view folder);
