// 80-bit extended-precision arithmetic for the settings digest's generator.
// The digest must come out bit for bit the same at every save and every later
// load, so the build refuses targets whose long double is not the x87
// extended format instead of silently producing other digests.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

static_assert(std::numeric_limits<long double>::is_iec559 &&
                  std::numeric_limits<long double>::radix == 2 &&
                  std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384 &&
                  std::numeric_limits<long double>::min_exponent == -16381,
              "the settings digest needs long double in the x87 80-bit extended format");
static_assert(std::endian::native == std::endian::little,
              "the 80-bit layout below is read and written in little-endian order");

#ifdef __FAST_MATH__
#error "the settings digest needs exact IEEE arithmetic; build it without -ffast-math"
#endif

// An 80-bit value as stored: the 64-bit significand with its explicit integer
// bit (split into low and high halves), then 16 bits of sign and exponent.
struct QORExtendedBits {
  std::uint32_t SignificandLow;
  std::uint32_t SignificandHigh;
  std::uint16_t SignExponent;
};

// The 80 bits fill the first 10 bytes of a long double; the rest is padding.
inline long double QORExtendedFromBits(const QORExtendedBits& bits) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &bits.SignificandLow, 4);
  std::memcpy(bytes + 4, &bits.SignificandHigh, 4);
  std::memcpy(bytes + 8, &bits.SignExponent, 2);
  long double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// For its lifetime the floating-point unit rounds to nearest with a 64-bit
// significand; the previous control settings come back afterwards.
class QORExtendedPrecisionScope {
 public:
  QORExtendedPrecisionScope();
  ~QORExtendedPrecisionScope();
  QORExtendedPrecisionScope(const QORExtendedPrecisionScope&) = delete;
  QORExtendedPrecisionScope& operator=(const QORExtendedPrecisionScope&) = delete;

 private:
  std::uint16_t saved_control_word_;
};
