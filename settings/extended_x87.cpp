// x87 control word: bits 8-9 select the precision (11 = 64-bit significand),
// bits 10-11 the rounding (00 = to nearest). long double arithmetic runs on the
// x87 unit on x86 and x86-64, so this is what governs it.
#include "settings/extended_x87.h"

#include <cmath>
#include <cstring>

#if !(defined(__x86_64__) || defined(__i386__))
#error "the x87 arithmetic is written for x86 and x86-64"
#endif

namespace {

constexpr std::uint16_t kPrecisionAndRoundingMask = 0x0F00;
constexpr std::uint16_t kExtendedPrecisionToNearest = 0x0300;

// fnstcw stores the word without first checking for pending exceptions.
std::uint16_t ReadControlWord() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

// The memory clobber keeps the compiler from moving memory accesses across the load of the new
// word.
void WriteControlWord(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word) : "memory"); }

}  // namespace

// Changes only the precision and rounding bits, leaving the exception masks as found. Each
// destructor restores the word its constructor read, so nested scopes unwind in order.
QORX87Extended::PrecisionScope::PrecisionScope() : savedControlWord_(ReadControlWord()) {
  WriteControlWord(static_cast<std::uint16_t>((savedControlWord_ & ~kPrecisionAndRoundingMask) |
                                              kExtendedPrecisionToNearest));
}

QORX87Extended::PrecisionScope::~PrecisionScope() { WriteControlWord(savedControlWord_); }

// The 80 bits fill the first 10 bytes of a long double; the rest is padding.
QORX87Extended QORX87Extended::FromBits(const QORExtendedBits& bits) {
  // Zero-filled so the padding past the 10 bytes is defined. On little-endian x86 the low
  // significand half comes first.
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &bits.SignificandLow, 4);
  std::memcpy(bytes + 4, &bits.SignificandHigh, 4);
  std::memcpy(bytes + 8, &bits.SignExponent, 2);
  long double value;
  std::memcpy(&value, bytes, sizeof value);
  return QORX87Extended(value);
}

QORExtendedBits QORX87Extended::Bits() const {
  unsigned char bytes[sizeof(long double)];
  // Reads back the same offsets and ignores the padding.
  std::memcpy(bytes, &value_, sizeof value_);
  QORExtendedBits bits{};
  std::memcpy(&bits.SignificandLow, bytes, 4);
  std::memcpy(&bits.SignificandHigh, bytes + 4, 4);
  std::memcpy(&bits.SignExponent, bytes + 8, 2);
  return bits;
}

QORX87Extended QORX87Extended::FromInteger(std::uint64_t value) {
  // Exact, because any 64-bit integer fits the 64-bit significand.
  return QORX87Extended(static_cast<long double>(value));
}

QORX87Extended operator+(QORX87Extended a, QORX87Extended b) {
  // Each result is rounded as the x87 control word then says; a live PrecisionScope sets it to a
  // 64-bit significand, rounding to nearest.
  return QORX87Extended(a.value_ + b.value_);
}
QORX87Extended operator-(QORX87Extended a, QORX87Extended b) {
  return QORX87Extended(a.value_ - b.value_);
}
QORX87Extended operator*(QORX87Extended a, QORX87Extended b) {
  return QORX87Extended(a.value_ * b.value_);
}
QORX87Extended operator/(QORX87Extended a, QORX87Extended b) {
  return QORX87Extended(a.value_ / b.value_);
}
QORX87Extended QORX87Extended::Floor() const { return QORX87Extended(std::floor(value_)); }
// Rounded by the current rounding mode, which is to nearest inside a PrecisionScope.
double QORX87Extended::ToDouble() const { return static_cast<double>(value_); }
// False whenever either side is a NaN.
bool operator<(QORX87Extended a, QORX87Extended b) { return a.value_ < b.value_; }
