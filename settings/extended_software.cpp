/*
 * Emulates x87 80-bit arithmetic in 64-bit integers. Each operation first settles NaNs, infinities
 * and zeros. Unpack then turns finite operands into a normalized significand and an unbiased
 * exponent, and the operation works on a 128-bit significand held as (high, low). Packer::Pack
 * rounds that back into the stored form, subnormal and overflowing results included.
 * ShiftRightSticky records discarded bits so rounding can tell an exact half from slightly more.
 */
#include "settings/extended_software.h"

#include <bit>
#include <cstring>
#include <utility>

namespace {

// The biased exponent of 1.0. An exponent field of 0 is read as 1 - kBias for subnormals.
constexpr std::int32_t kBias = 16383;
constexpr std::uint16_t kSpecialExponent = 0x7FFF;  // infinities and NaNs
// The integer bit of a significand; in a rest word, the weight of half a unit of the last place.
constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
// What the x87 gives for an invalid operation (0/0, inf - inf, ...).
constexpr std::uint64_t kIndefiniteSignificand = 0xC000000000000000u;

// A finite nonzero value: significand * 2^(exponent - 63), the significand
// with its top bit set.
struct Unpacked {
  bool Negative;
  std::int32_t Exponent;
  std::uint64_t Significand;
};

// A 128-bit significand (high, low), shifted right by count; the bits shifted
// out are kept as the lowest bit, so rounding still sees that something was there.
void ShiftRightSticky(std::uint64_t* high, std::uint64_t* low, std::int32_t count) {
  // A count of 0 returns here, which also keeps the later shift by 64 - count below 64.
  if (count <= 0) return;
  if (count >= 128) {
    *low = (*high | *low) != 0 ? 1 : 0;
    *high = 0;
    return;
  }
  if (count >= 64) {
    // For count = 65 the lost bits are all of low plus high's lowest bit, and low becomes high >>
    // 1.
    const std::uint64_t lost = count == 64 ? *low : *low | (*high << (128 - count));
    *low = count == 64 ? *high : *high >> (count - 64);
    *high = 0;
    *low |= lost != 0 ? 1 : 0;
    return;
  }
  const std::uint64_t lost = *low << (64 - count);
  *low = (*low >> count) | (*high << (64 - count));
  *high >>= count;
  *low |= lost != 0 ? 1 : 0;
}

// The product of two 64-bit numbers as (high, low), from 32-bit halves.
void Multiply(std::uint64_t a, std::uint64_t b, std::uint64_t* high, std::uint64_t* low) {
  const std::uint64_t aLow = a & 0xFFFFFFFFu;
  const std::uint64_t aHigh = a >> 32;
  const std::uint64_t bLow = b & 0xFFFFFFFFu;
  const std::uint64_t bHigh = b >> 32;
  const std::uint64_t lowLow = aLow * bLow;
  const std::uint64_t lowHigh = aLow * bHigh;
  const std::uint64_t highLow = aHigh * bLow;
  // Each of the three terms is below 2^32, so the sum fits and its upper bits carry into high. For
  // a = b = 2^32 this gives high = 1, low = 0.
  const std::uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
  *low = (middle << 32) | (lowLow & 0xFFFFFFFFu);
  *high = aHigh * bHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
}

}  // namespace

namespace qor_extended {

// Builds the stored form of sign, exponent and a significand with the bits
// below it in rest (rest's top bit is worth half a unit of the last place),
// rounded to nearest, ties to even; subnormal and overflowing results as the
// x87 gives them.
struct Packer {
  static QORSoftwareExtended Pack(bool negative, std::int32_t exponent, std::uint64_t significand,
                                  std::uint64_t rest) {
    std::int32_t biased = exponent + kBias;
    // Too small for a normal number: the value is shifted right until the exponent field is 0. For
    // example, exponent -16383 gives biased 0 and moves one bit into rest.
    if (biased <= 0) {
      ShiftRightSticky(&significand, &rest, 1 - biased);
      biased = 0;
    }
    if (rest > kTop || (rest == kTop && (significand & 1) != 0)) {
      // A significand of all ones rounds up to 2^64, so it becomes kTop with the exponent one
      // higher.
      if (++significand == 0) {
        significand = kTop;
        ++biased;
      } else if (biased == 0 && (significand & kTop) != 0) {
        biased = 1;  // rounded up out of the subnormal range
      }
    }
    if (biased >= kSpecialExponent) return Make(negative, kSpecialExponent, kTop);  // infinity
    // A significand of 0, left when a subnormal shift drops every bit and nothing rounds up, is
    // stored with exponent field 0 as a zero.
    return Make(negative, static_cast<std::uint16_t>(significand == 0 ? 0 : biased), significand);
  }

  static QORSoftwareExtended Make(bool negative, std::uint16_t biased, std::uint64_t significand) {
    QORSoftwareExtended value;
    value.significand_ = significand;
    value.signExponent_ = static_cast<std::uint16_t>((negative ? 0x8000 : 0) | biased);
    return value;
  }

  static bool Negative(QORSoftwareExtended value) { return (value.signExponent_ & 0x8000) != 0; }
  static std::uint16_t Biased(QORSoftwareExtended value) { return value.signExponent_ & 0x7FFF; }
  static std::uint64_t Significand(QORSoftwareExtended value) { return value.significand_; }
  static bool IsZero(QORSoftwareExtended value) {
    return Biased(value) == 0 && value.significand_ == 0;
  }
  static bool IsSpecial(QORSoftwareExtended value) { return Biased(value) == kSpecialExponent; }
  // A NaN, or an encoding the x87 refuses (an exponent without the integer bit).
  static bool IsNaN(QORSoftwareExtended value) {
    // The special exponent with any bit below the integer bit is a NaN; with none it is an
    // infinity.
    if (IsSpecial(value)) return (value.significand_ << 1) != 0;
    return Biased(value) != 0 && (value.significand_ & kTop) == 0;
  }
  static bool IsInfinity(QORSoftwareExtended value) {
    return IsSpecial(value) && (value.significand_ << 1) == 0;
  }
  static QORSoftwareExtended Indefinite() {
    return Make(true, kSpecialExponent, kIndefiniteSignificand);
  }
  static QORSoftwareExtended Quiet(QORSoftwareExtended nan) {
    // Sets the top two significand bits, so the result is a quiet NaN with the rest of the payload
    // kept.
    nan.significand_ |= kIndefiniteSignificand;
    return nan;
  }
  static QORSoftwareExtended Negated(QORSoftwareExtended value) {
    value.signExponent_ ^= 0x8000;
    return value;
  }

  // For a finite nonzero value.
  static Unpacked Unpack(QORSoftwareExtended value) {
    const std::uint16_t biased = Biased(value);
    // Exponent field 0 has the same scale as field 1. Normalizing then gives a subnormal
    // significand of 1 the exponent -16382 - 63 = -16445.
    std::int32_t exponent = (biased == 0 ? 1 : biased) - kBias;
    std::uint64_t significand = value.significand_;
    const int shift = std::countl_zero(significand);
    significand <<= shift;
    exponent -= shift;
    return {Negative(value), exponent, significand};
  }
};

}  // namespace qor_extended

using qor_extended::Packer;

QORSoftwareExtended QORSoftwareExtended::FromBits(const QORExtendedBits& bits) {
  QORSoftwareExtended value;
  value.significand_ = (std::uint64_t{bits.SignificandHigh} << 32) | bits.SignificandLow;
  value.signExponent_ = bits.SignExponent;
  return value;
}

QORExtendedBits QORSoftwareExtended::Bits() const {
  return {static_cast<std::uint32_t>(significand_), static_cast<std::uint32_t>(significand_ >> 32),
          signExponent_};
}

QORSoftwareExtended QORSoftwareExtended::FromInteger(std::uint64_t value) {
  if (value == 0) return {};
  const int shift = std::countl_zero(value);
  // For 5, countl_zero gives 61: exponent 2 and significand 5 << 61, with nothing to round.
  return Packer::Pack(false, 63 - shift, value << shift, 0);
}

QORSoftwareExtended operator+(QORSoftwareExtended a, QORSoftwareExtended b) {
  if (Packer::IsNaN(a)) return Packer::Quiet(a);
  if (Packer::IsNaN(b)) return Packer::Quiet(b);
  if (Packer::IsInfinity(a)) {
    return Packer::IsInfinity(b) && Packer::Negative(a) != Packer::Negative(b)
               ? Packer::Indefinite()
               : a;
  }
  if (Packer::IsInfinity(b)) return b;
  if (Packer::IsZero(b)) {
    // -0 + -0 is -0; +0 + -0 is +0 when rounding to nearest.
    return Packer::IsZero(a) && Packer::Negative(a) != Packer::Negative(b) ? QORSoftwareExtended()
                                                                           : a;
  }
  if (Packer::IsZero(a)) return b;

  Unpacked big = Packer::Unpack(a);
  Unpacked small = Packer::Unpack(b);
  // Normalized exponents and then significands order the magnitudes. On a tie, a stays as big.
  if (small.Exponent > big.Exponent ||
      (small.Exponent == big.Exponent && small.Significand > big.Significand)) {
    std::swap(big, small);
  }
  std::uint64_t high = small.Significand;
  std::uint64_t low = 0;
  // Bits of small that fall below big's scale move into low, with the sticky bit Pack needs for
  // rounding.
  ShiftRightSticky(&high, &low, big.Exponent - small.Exponent);
  std::int32_t exponent = big.Exponent;
  if (big.Negative == small.Negative) {
    std::uint64_t sumLow = low;  // big has no low bits
    std::uint64_t sumHigh = big.Significand + high;
    // Unsigned wrap-around shows the carry. The sum is below 4 units, so one shift restores a top
    // bit.
    if (sumHigh < high) {  // carried out of the top bit
      ShiftRightSticky(&sumHigh, &sumLow, 1);
      sumHigh |= kTop;
      ++exponent;
    }
    return Packer::Pack(big.Negative, exponent, sumHigh, sumLow);
  }
  // big's magnitude is the larger: the difference is not negative.
  std::uint64_t diffLow = 0 - low;
  // A 128-bit subtraction of (high, low) from (big, 0); the high word borrows whenever low is
  // nonzero.
  std::uint64_t diffHigh = big.Significand - high - (low != 0 ? 1 : 0);
  if (diffHigh == 0 && diffLow == 0) return {};  // x - x is +0
  // Cancellation can clear many leading bits. For example, 1 + (-0.75) leaves 0x2000... in
  // diffHigh and a shift of 2, giving 0.25 at exponent -2.
  const int shift = diffHigh != 0 ? std::countl_zero(diffHigh) : 64 + std::countl_zero(diffLow);
  if (shift >= 64) {
    diffHigh = diffLow << (shift - 64);
    diffLow = 0;
  } else if (shift > 0) {
    diffHigh = (diffHigh << shift) | (diffLow >> (64 - shift));
    diffLow <<= shift;
  }
  return Packer::Pack(big.Negative, exponent - shift, diffHigh, diffLow);
}

QORSoftwareExtended operator-(QORSoftwareExtended a, QORSoftwareExtended b) {
  // A NaN b is passed on unnegated, so + returns its quieted payload as it stands.
  return a + (Packer::IsNaN(b) ? b : Packer::Negated(b));
}

QORSoftwareExtended operator*(QORSoftwareExtended a, QORSoftwareExtended b) {
  if (Packer::IsNaN(a)) return Packer::Quiet(a);
  if (Packer::IsNaN(b)) return Packer::Quiet(b);
  const bool negative = Packer::Negative(a) != Packer::Negative(b);
  if (Packer::IsInfinity(a) || Packer::IsInfinity(b)) {
    if (Packer::IsZero(a) || Packer::IsZero(b)) return Packer::Indefinite();
    return Packer::Make(negative, kSpecialExponent, kTop);
  }
  // Zero times a finite value is a zero carrying the product's sign.
  if (Packer::IsZero(a) || Packer::IsZero(b)) return Packer::Make(negative, 0, 0);
  const Unpacked x = Packer::Unpack(a);
  const Unpacked y = Packer::Unpack(b);
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  Multiply(x.Significand, y.Significand, &high, &low);
  // Significands in [2^63, 2^64) multiply into [2^126, 2^128), and the +1 takes the product to be
  // at least 2. For 1 * 1, high is 2^62, so the next step shifts once and the exponent returns to
  // 0.
  std::int32_t exponent = x.Exponent + y.Exponent + 1;
  if ((high & kTop) == 0) {  // the product of two numbers in [1, 2) is below 2
    high = (high << 1) | (low >> 63);
    low <<= 1;
    --exponent;
  }
  return Packer::Pack(negative, exponent, high, low);
}

QORSoftwareExtended operator/(QORSoftwareExtended a, QORSoftwareExtended b) {
  if (Packer::IsNaN(a)) return Packer::Quiet(a);
  if (Packer::IsNaN(b)) return Packer::Quiet(b);
  const bool negative = Packer::Negative(a) != Packer::Negative(b);
  if (Packer::IsInfinity(a)) {
    // inf / inf is invalid; inf over a finite value stays an infinity with the quotient's sign.
    return Packer::IsInfinity(b) ? Packer::Indefinite()
                                 : Packer::Make(negative, kSpecialExponent, kTop);
  }
  if (Packer::IsInfinity(b)) return Packer::Make(negative, 0, 0);
  // 0 / 0 is invalid; any other finite value over 0 is a signed infinity.
  if (Packer::IsZero(b)) {
    return Packer::IsZero(a) ? Packer::Indefinite()
                             : Packer::Make(negative, kSpecialExponent, kTop);
  }
  if (Packer::IsZero(a)) return Packer::Make(negative, 0, 0);
  const Unpacked x = Packer::Unpack(a);
  const Unpacked y = Packer::Unpack(b);
  // Long division, one quotient bit at a time; remainder + carry * 2^64
  // stays below twice the divisor.
  std::int32_t exponent = x.Exponent - y.Exponent;
  std::uint64_t remainder = x.Significand;
  bool carry = false;
  // Pre-shifting makes the first quotient bit a 1, so all 64 bits count. For 1 / 3 this shifts to
  // exponent -1, the loop builds 0xAAAAAAAAAAAAAAAA, and the half and sticky bits round it to
  // ...AAAB.
  if (remainder < y.Significand) {  // the quotient is below 1: one bit further
    carry = (remainder & kTop) != 0;
    remainder <<= 1;
    --exponent;
  }
  std::uint64_t quotient = 0;
  for (int bit = 0; bit < 64; ++bit) {
    quotient <<= 1;
    // While carry is set the true remainder is at least 2^64, above the divisor, and the 64-bit
    // subtraction wraps to the right value.
    if (carry || remainder >= y.Significand) {
      remainder -= y.Significand;
      quotient |= 1;
    }
    carry = (remainder & kTop) != 0;
    remainder <<= 1;
  }
  // One more step gives the half-unit bit, and any remainder left becomes the sticky bit, so Pack
  // can see exact ties.
  const bool half = carry || remainder >= y.Significand;
  if (half) remainder -= y.Significand;
  const std::uint64_t rest = (half ? kTop : 0) | (remainder != 0 ? 1 : 0);
  return Packer::Pack(negative, exponent, quotient, rest);
}

QORSoftwareExtended QORSoftwareExtended::Floor() const {
  if (Packer::IsNaN(*this)) return Packer::Quiet(*this);
  if (Packer::IsSpecial(*this) || Packer::IsZero(*this)) return *this;
  const Unpacked value = Packer::Unpack(*this);
  if (value.Exponent >= 63) return *this;  // no fraction bits
  if (value.Exponent < 0) {                // below 1 in magnitude
    // Below 1 in magnitude, a negative value gives -1 (kTop at exponent 0) and any other gives +0;
    // -0.5 becomes -1.
    return value.Negative ? Packer::Pack(true, 0, kTop, 0) : QORSoftwareExtended();
  }
  // unit is the significand's weight of 1. For -2.5 (exponent 1, significand 0xA000...) it is
  // 2^62; whole is then 2 and larger is 3.
  const std::uint64_t unit = std::uint64_t{1} << (63 - value.Exponent);
  const std::uint64_t whole = value.Significand & ~(unit - 1);
  if (whole == value.Significand || !value.Negative) {
    return Packer::Pack(value.Negative, value.Exponent, whole, 0);
  }
  // A negative number with a fraction: one more in magnitude.
  const std::uint64_t larger = whole + unit;
  // Adding unit carried out of the top, as -1.5 does. The result is -2, one exponent higher.
  if (larger == 0) return Packer::Pack(true, value.Exponent + 1, kTop, 0);
  return Packer::Pack(true, value.Exponent, larger, 0);
}

double QORSoftwareExtended::ToDouble() const {
  constexpr std::int32_t kDoubleBias = 1023;
  constexpr std::uint64_t kImplicit = std::uint64_t{1} << 52;
  const std::uint64_t sign = Packer::Negative(*this) ? kTop : 0;
  std::uint64_t bits = sign;
  if (Packer::IsNaN(*this)) {
    // Sets the quiet bit and keeps the top 52 fraction bits as the payload.
    bits |= 0x7FF8000000000000u | ((significand_ << 1) >> 12);
  } else if (Packer::IsInfinity(*this)) {
    bits |= 0x7FF0000000000000u;
  } else if (!Packer::IsZero(*this)) {
    const Unpacked value = Packer::Unpack(*this);
    std::int32_t biased = value.Exponent + kDoubleBias;
    std::uint64_t mantissa = value.Significand >> 11;
    // The 11 bits below the double's 53 go to the top of rest, where its top bit weighs half a
    // double unit. This lets the rounding below match Pack's.
    std::uint64_t rest = value.Significand << 53;
    if (biased <= 0) {
      // For a subnormal double, bits move out of mantissa into rest as they do in Pack.
      ShiftRightSticky(&mantissa, &rest, 1 - biased);
      biased = 0;
    }
    if (rest > kTop || (rest == kTop && (mantissa & 1) != 0)) {
      // Rounding up to 2^53 moves to the next exponent. A subnormal that reaches kImplicit becomes
      // normal.
      if (++mantissa == 2 * kImplicit) {
        mantissa = kImplicit;
        ++biased;
      } else if (biased == 0 && mantissa == kImplicit) {
        biased = 1;
      }
    }
    if (biased >= 0x7FF) {
      bits |= 0x7FF0000000000000u;
    } else {
      // The mask drops the implicit bit; subnormal mantissas are below it.
      bits |= (static_cast<std::uint64_t>(biased) << 52) | (mantissa & (kImplicit - 1));
    }
  }
  double result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
}

bool operator<(QORSoftwareExtended a, QORSoftwareExtended b) {
  if (Packer::IsNaN(a) || Packer::IsNaN(b)) return false;
  // +0 and -0 compare equal, so neither is less.
  if (Packer::IsZero(a) && Packer::IsZero(b)) return false;  // +0 == -0
  const bool negativeA = Packer::Negative(a);
  const bool negativeB = Packer::Negative(b);
  if (negativeA != negativeB) return negativeA;
  // The stored forms order magnitudes: exponent first, then significand.
  const auto magnitudeA = std::pair(Packer::Biased(a), Packer::Significand(a));
  const auto magnitudeB = std::pair(Packer::Biased(b), Packer::Significand(b));
  // For two negatives, the larger magnitude is the smaller number, so the comparison is reversed.
  return negativeA ? magnitudeB < magnitudeA : magnitudeA < magnitudeB;
}
