// The portable part of an entry's metadata; the host's side is in
// entry_metadata_posix.cpp and entry_metadata_win32.cpp.
#include "fs/entry_metadata.h"

#include "platform/local_time.h"

QORExactTime QORExactTimeOf(std::uint64_t fileTime) {
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  return {static_cast<std::int64_t>(fileTime / kTicksPerSecond) -
              static_cast<std::int64_t>(kFileTimeUnixEpochSeconds),
          static_cast<std::uint32_t>((fileTime % kTicksPerSecond) * 100)};
}
