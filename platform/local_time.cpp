#include "platform/local_time.h"

#include <cstdint>
#include <limits>

namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;  // 100 ns units
constexpr std::int64_t kNanosecondsPerTick = 100;

}  // namespace

std::uint64_t QORFileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
  constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const auto epoch = static_cast<std::int64_t>(kFileTimeUnixEpochSeconds);
  // Out-of-range nanoseconds fold into the seconds (floor division).
  std::int64_t carry = nanoseconds / kNanosecondsPerSecond;
  nanoseconds %= kNanosecondsPerSecond;
  if (nanoseconds < 0) {
    nanoseconds += kNanosecondsPerSecond;
    --carry;
  }
  // Instants before 1601 have no file time, and those past its range none
  // either: clamp instead of wrapping around.
  if (seconds < -epoch - carry) return 0;
  if (seconds > std::numeric_limits<std::int64_t>::max() - epoch - carry) return kMax;
  const auto sinceEpoch = static_cast<std::uint64_t>(seconds + carry + epoch);
  const auto ticks = static_cast<std::uint64_t>(nanoseconds / kNanosecondsPerTick);
  if (sinceEpoch > (kMax - ticks) / kTicksPerSecond) return kMax;
  return sinceEpoch * kTicksPerSecond + ticks;
}
