// Position of a progress bar for a fraction of the work done.
#pragma once

#include <climits>
#include <cmath>
#include <optional>

// floor(maximum x fraction + 0.5), in extended precision. A fraction that
// gives no int position (not a number, infinite, far out of range) gives none.
inline std::optional<int> QORProgressPosition(int maximum, double fraction) {
  const long double position =
      std::floor(static_cast<long double>(maximum) * static_cast<long double>(fraction) + 0.5L);
  if (!(position >= INT_MIN && position <= INT_MAX)) return std::nullopt;
  return static_cast<int>(position);
}
