// 80-bit extended-precision arithmetic on the x87 unit, through the compiler's
// long double, for the targets whose long double is the x87 format (GCC and
// Clang on x86 and x86-64, MinGW included).
#pragma once

#include <bit>
#include <limits>

#include "settings/extended_bits.h"

static_assert(std::numeric_limits<long double>::is_iec559 &&
                  std::numeric_limits<long double>::radix == 2 &&
                  std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384 &&
                  std::numeric_limits<long double>::min_exponent == -16381,
              "long double is not the x87 80-bit extended format here");
static_assert(std::endian::native == std::endian::little,
              "the 80-bit layout is read and written in little-endian order");

#ifdef __FAST_MATH__
#error "the settings digest needs exact IEEE arithmetic; build it without -ffast-math"
#endif

// The operations are out of line, so none can be moved outside the precision
// scope that the caller holds around them.
class QORX87Extended {
 public:
  QORX87Extended() = default;
  static QORX87Extended FromBits(const QORExtendedBits& bits);
  static QORX87Extended FromInteger(std::uint64_t value);
  QORExtendedBits Bits() const;

  friend QORX87Extended operator+(QORX87Extended a, QORX87Extended b);
  friend QORX87Extended operator-(QORX87Extended a, QORX87Extended b);
  friend QORX87Extended operator*(QORX87Extended a, QORX87Extended b);
  friend QORX87Extended operator/(QORX87Extended a, QORX87Extended b);
  QORX87Extended Floor() const;
  double ToDouble() const;
  friend bool operator<(QORX87Extended a, QORX87Extended b);

  // For its lifetime the x87 rounds to nearest with a 64-bit significand
  // (Windows starts threads with 53 bits); the previous control settings come
  // back afterwards.
  class PrecisionScope {
   public:
    PrecisionScope();
    ~PrecisionScope();
    PrecisionScope(const PrecisionScope&) = delete;
    PrecisionScope& operator=(const PrecisionScope&) = delete;

   private:
    std::uint16_t savedControlWord_;
  };

 private:
  explicit QORX87Extended(long double value) : value_(value) {}

  long double value_ = 0;
};
