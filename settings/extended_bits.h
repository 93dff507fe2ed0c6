// An 80-bit extended-precision number as stored (x87 format): the 64-bit
// significand with its explicit integer bit, split into low and high halves,
// then 16 bits of sign and biased exponent.
#pragma once

#include <cstdint>

struct QORExtendedBits {
  std::uint32_t SignificandLow;
  std::uint32_t SignificandHigh;
  std::uint16_t SignExponent;

  friend bool operator==(const QORExtendedBits&, const QORExtendedBits&) = default;
};
