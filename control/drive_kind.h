// The kind of drive a directory lies on, and the DOS time rule it implies:
// times are compared the DOS way (two seconds, or one hour for a
// daylight-saving shift) for directories on FAT, removable, network, CD or
// RAM drives, whose file systems or copies keep coarse or local times. Two
// fixed drives that are not FAT keep exact times, so there the rule would
// hide real changes (a file rewritten an hour later at the same size).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A fixed drive whose file system is FAT.
inline constexpr std::int32_t kQORDriveKindFat = -1;

// The mount point of the file system that holds path, ending in a separator.
std::u16string QORDriveRoot(std::u16string_view path);
// The drive kind of an existing absolute directory: a QORDriveType, or
// kQORDriveKindFat. QORDriveUnknown for anything else (a relative path names
// no drive a job would use).
std::int32_t QORDriveKind(std::u16string_view path);

// Absent when either kind is unknown (a missing directory).
std::optional<bool> QORDosTimeForDriveKinds(std::int32_t master, std::int32_t mirror);
