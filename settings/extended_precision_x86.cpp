// x87 control word: bits 8-9 select the precision (11 = 64-bit significand),
// bits 10-11 the rounding (00 = to nearest). long double arithmetic runs on the
// x87 unit on x86 and x86-64, so this is what governs the generator.
#include "settings/extended_precision.h"

#if !(defined(__x86_64__) || defined(__i386__))
#error "the extended-precision scope is written for the x87 unit of x86 and x86-64"
#endif

namespace {

constexpr std::uint16_t kPrecisionAndRoundingMask = 0x0F00;
constexpr std::uint16_t kExtendedPrecisionToNearest = 0x0300;

std::uint16_t ReadControlWord() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

void WriteControlWord(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word) : "memory"); }

}  // namespace

QORExtendedPrecisionScope::QORExtendedPrecisionScope() : saved_control_word_(ReadControlWord()) {
  WriteControlWord(static_cast<std::uint16_t>((saved_control_word_ & ~kPrecisionAndRoundingMask) |
                                              kExtendedPrecisionToNearest));
}

QORExtendedPrecisionScope::~QORExtendedPrecisionScope() { WriteControlWord(saved_control_word_); }
