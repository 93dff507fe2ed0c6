// Windows keeps what an entry carries in its security descriptor and in
// attributes the copies do not carry yet: access control lists are neither
// read nor carried here (a copy gets the access its folder passes on), and
// the calls that would carry them say so by failing.
#include <windows.h>

#include "fs/entry_metadata.h"
#include "fs/entry_win32.h"
#include "platform/local_time.h"

bool QORFileAccessControl(QORFileHandle, bool, QORAccessControl* lists) {
  *lists = QORAccessControl{};
  return false;
}

bool QORFileSetAccessControl(QORFileHandle, bool, const QORAccessControl&) { return false; }

std::uint32_t QORPermissionsWithoutList(std::uint32_t permissions, std::string_view) {
  return permissions;
}

// The list is the one attribute a caller hears of: it was not carried.
QORAttributesCarried QORFileCopyExtendedAttributes(QORFileHandle, QORFileHandle, bool, bool) {
  return QORAttributesCarried::ListRefused;
}

bool QORFileSetExactTime(QORFileHandle entry, QORExactTime time) {
  constexpr std::int64_t kTicksPerSecond = 10'000'000;
  const std::int64_t seconds = time.Seconds + static_cast<std::int64_t>(kFileTimeUnixEpochSeconds);
  if (entry == kQORInvalidHandle || seconds < 0) return false;  // before 1601
  const auto fileTime =
      static_cast<std::uint64_t>(seconds * kTicksPerSecond) + time.Nanoseconds / 100;
  return QORSetTimesOpen(reinterpret_cast<HANDLE>(entry), fileTime);
}
