/*
 * Generates and recognises temporary names made of a fixed prefix, 16 lowercase hex digits and a
 * suffix. The digits come from a process-wide atomic counter that is hashed on each call, so
 * threads can draw names concurrently. Recognition checks the exact length, the prefix, the suffix
 * and each digit, and QORIsLeftoverCopy also requires a plain file.
 */
#include "fs/temp_name.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>

#include "fs/file_ops.h"
#include "fs/file_search.h"

namespace {

constexpr std::u16string_view kPrefix = u".qormirror-";
constexpr std::u16string_view kSuffix = u".tmp";
constexpr std::size_t kDigits = 16;

bool IsLowerHexDigit(char16_t unit) {
  return (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f');
}

// Seeded once per process from the clock and the random device, then
// advanced per name, so two names of one run never repeat.
std::uint64_t NextNumber() {
  // A function-local static is initialised once, on the first call, even when several threads call
  // at once.
  static std::atomic<std::uint64_t> counter{
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  // fetch_add hands each caller the value before its step, so no two calls share a start; relaxed
  // order is enough because only the value is used.
  std::uint64_t x = counter.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed);
  // splitmix64 finaliser: consecutive counters give unrelated digits.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

std::u16string QORTemporaryName() {
  std::u16string name(kPrefix);
  std::uint64_t number = NextNumber();
  // The lowest nibble is written first: a number ending in 0x2f gives digits starting "f2".
  for (std::size_t k = 0; k < kDigits; ++k, number >>= 4) {
    name.push_back(u"0123456789abcdef"[number & 0xF]);
  }
  name.append(kSuffix);
  return name;
}

bool QORIsTemporaryName(std::u16string_view name) {
  // The exact length is 11 + 16 + 4 = 31 units, so a name with more or fewer digits fails here.
  if (name.size() != kPrefix.size() + kDigits + kSuffix.size()) return false;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  for (const char16_t unit : name.substr(kPrefix.size(), kDigits)) {
    if (!IsLowerHexDigit(unit)) return false;
  }
  return true;
}

bool QORIsLeftoverCopy(const QORFileSearchW& search) {
  constexpr std::uint32_t kNoFile = kQORAttrDirectory | kQORAttrReparsePoint | kQORAttrSystem;
  return (search.FindData.Attributes & kNoFile) == 0 && QORIsTemporaryName(search.Name);
}
