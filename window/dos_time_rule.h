// When times are compared with the DOS rule (two seconds, or one hour for a
// daylight-saving shift): for directories on FAT, removable, network, CD or
// RAM drives, whose file systems or copies keep coarse or local times. Two
// fixed drives that are not FAT keep exact times, so there the rule would
// hide real changes (a file rewritten an hour later at the same size).
#pragma once

#include <cstdint>
#include <optional>

// Drive kinds as TZB_Mirror::DriveKind gives them (QORDriveType, or -1 for a
// fixed FAT drive). Absent when either kind is unknown (a missing directory).
std::optional<bool> QORDosTimeForDriveKinds(std::int32_t master, std::int32_t mirror);
