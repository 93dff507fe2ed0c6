// Windows' file systems are known by name: none keeps permission bits or
// owners a copy could carry (access control lists are not carried yet), none
// tells names apart by case, and a rename keeps a file's times.
#include "fs/volume_probe.h"
#include "platform/volume.h"

namespace {

// exFAT keeps modification times to 10 ms.
constexpr std::uint64_t kExFatTimeResolution = 100'000;

bool EqualsAscii(std::u16string_view name, std::u16string_view upper) {
  if (name.size() != upper.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t unit = name[i] >= u'a' && name[i] <= u'z' ? name[i] - u'a' + u'A' : name[i];
    if (unit != upper[i]) return false;
  }
  return true;
}

}  // namespace

// Nothing is tried: the traits come from the file system's name, and the
// result says no probe was made.
bool QORProbeVolume(std::u16string_view directory, QORVolumeTraits* traits) {
  const std::u16string fileSystem = QORVolumeFileSystemName(QORVolumeRoot(directory));
  *traits = QORVolumeTraits{};
  traits->CaseSensitive = false;
  traits->HoldsPermissions = false;
  traits->HoldsOwners = false;
  traits->HoldsLists = false;
  if (QORIsFatFileSystem(fileSystem)) {
    traits->TimeResolution = kQORFatTimeResolution;
  } else if (EqualsAscii(fileSystem, u"EXFAT")) {
    traits->TimeResolution = kExFatTimeResolution;
  }
  return false;
}
