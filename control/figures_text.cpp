/*
 * Formats byte sizes, grouped counts and durations through a small printf helper with a
 * 64-character buffer.
 */
#include "control/figures_text.h"

#include <array>
#include <cstdio>

namespace {

// printf into a string; the texts here are short.
template <class... Values>
std::string Format(const char* format, Values... values) {
  std::array<char, 64> text{};
  // snprintf cuts anything beyond 63 characters and always terminates the text.
  std::snprintf(text.data(), text.size(), format, values...);
  return text.data();
}

}  // namespace

std::string QORByteSizeText(std::uint64_t bytes) {
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return Format("%u bytes", static_cast<unsigned>(bytes));
  static constexpr std::array<const char*, 6> kUnits = {"kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // 999,500 bytes gives 999.5 kB, which moves on to 0.9995 MB and prints with two decimals as
  // "1.00 MB".
  while (value >= 999.5 && unit + 1 < kUnits.size()) {
    value /= 1000.0;
    ++unit;
  }
  // The decimals keep three significant digits; 9.995 would round to "10.00", so it takes one
  // decimal.
  const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
  return Format("%.*f %s", decimals, value, kUnits[unit]);
}

std::string QORCountText(std::int64_t count) {
  // The magnitude is formed as -(count+1)+1 in unsigned arithmetic, so INT64_MIN gives
  // 9223372036854775808 without overflow.
  const std::string digits = std::to_string(count < 0 ? -(count + 1) + 1ULL : count + 0ULL);
  std::string text = count < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit whose remaining count is a multiple of three: in "1234", i=1
    // leaves 3, giving "1,234".
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string QORDurationText(std::chrono::steady_clock::duration duration) {
  using std::chrono::duration_cast;
  const long long tenths = duration_cast<std::chrono::milliseconds>(duration).count() / 100;
  if (tenths < 100) return Format("%lld.%lld s", tenths / 10, tenths % 10);
  const long long seconds = tenths / 10;
  // 125 s reads "2 min 05 s".
  if (seconds < 3600) return Format("%lld min %02lld s", seconds / 60, seconds % 60);
  return Format("%lld h %02lld min", seconds / 3600, seconds / 60 % 60);
}
