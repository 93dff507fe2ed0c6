// What the file system of a directory keeps, learnt by trying it rather than
// guessed from its name (FAT and exFAT behind FUSE look like any other FUSE
// file system): a probe file is made in the directory under the program's
// temporary-file name, its time set and read back, its bits and owner changed
// and read back, its name looked up in other case, it is renamed and its time
// read again, and it is deleted.
// The directory keeps its modification time, except on FAT (its times are
// coarse and local, and fusefat ends when a directory's time is set).
#pragma once

#include <cstdint>
#include <string_view>

// FAT's step: even seconds, in 100 ns units.
inline constexpr std::uint64_t kQORFatTimeResolution = 20'000'000;

struct QORVolumeTraits {
  // The step of the modification times it keeps, in 100 ns units: 1 for
  // 100 ns or finer, 10'000'000 for whole seconds, 20'000'000 for FAT's even
  // seconds.
  std::uint64_t TimeResolution = 1;
  bool CaseSensitive = true;     // "a" and "A" are two entries
  bool HoldsPermissions = true;  // permission bits set are the bits read back
  bool HoldsOwners = true;       // asked only when the process may give files away
  bool HoldsLists = true;        // extended attributes, access control lists among them
  bool RenameKeepsTime = true;   // a renamed file keeps its modification time (fusefat does not)
};

// Probes directory (the nearest directory it lies in, when it does not exist
// yet). False when no probe file could be made there (a read-only medium):
// *traits then comes from the file system's name, FAT's where it is FAT and
// an exact, case-sensitive one's otherwise.
bool QORProbeVolume(std::u16string_view directory, QORVolumeTraits* traits);
