// 80-bit extended-precision arithmetic in 64-bit integers, rounding to
// nearest (ties to even) with a 64-bit significand exactly as the x87 does,
// for compilers without an 80-bit long double (MSVC, ARM). Finite numbers,
// subnormal ones included, give the x87's bits; infinities and NaNs are kept
// apart from finite results but their payloads may differ from the x87's.
#pragma once

#include <cstdint>

#include "settings/extended_bits.h"

namespace qor_extended {
struct Packer;
}

class QORSoftwareExtended {
 public:
  QORSoftwareExtended() = default;
  static QORSoftwareExtended FromBits(const QORExtendedBits& bits);
  // Exact for every value.
  static QORSoftwareExtended FromInteger(std::uint64_t value);
  QORExtendedBits Bits() const;

  friend QORSoftwareExtended operator+(QORSoftwareExtended a, QORSoftwareExtended b);
  friend QORSoftwareExtended operator-(QORSoftwareExtended a, QORSoftwareExtended b);
  friend QORSoftwareExtended operator*(QORSoftwareExtended a, QORSoftwareExtended b);
  friend QORSoftwareExtended operator/(QORSoftwareExtended a, QORSoftwareExtended b);
  // The largest integer not above the value, as std::floor.
  QORSoftwareExtended Floor() const;
  // Rounded to the nearest double, ties to even.
  double ToDouble() const;
  // Ordered comparison; false when either is a NaN.
  friend bool operator<(QORSoftwareExtended a, QORSoftwareExtended b);

  // Nothing to set: the arithmetic does not depend on the processor's modes.
  struct PrecisionScope {};

 private:
  friend struct qor_extended::Packer;

  std::uint64_t significand_ = 0;  // with the explicit integer bit
  std::uint16_t signExponent_ = 0;
};
