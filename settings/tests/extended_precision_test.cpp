// The software arithmetic against the x87 itself, on the same operands: every
// bit of every result must agree, as must whole successor tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "settings/digest_generator.h"
#include "settings/extended_software.h"
#include "settings/extended_x87.h"

namespace {

// Operands of every kind the arithmetic meets: ordinary numbers across the
// whole exponent range, neighbours whose difference cancels, far-apart
// exponents, significands full of ones or of zeros, subnormals, zeros, and
// exponents near both ends, whose results overflow or become subnormal.
class OperandSource {
 public:
  explicit OperandSource(std::uint32_t seed) : random_(seed) {}

  QORExtendedBits Next() {
    const std::uint64_t kind = random_() % 16;
    std::uint64_t significand = random_() | (std::uint64_t{1} << 63);
    std::uint16_t exponent = static_cast<std::uint16_t>(1 + random_() % 0x7FFE);
    if (kind == 0) significand = ~std::uint64_t{0};
    if (kind == 1) significand = std::uint64_t{1} << 63 | (random_() & 0xFF);
    if (kind == 2) exponent = static_cast<std::uint16_t>(0x3FFF + random_() % 130 - 65);
    if (kind == 3) exponent = static_cast<std::uint16_t>(1 + random_() % 80);       // tiny
    if (kind == 4) exponent = static_cast<std::uint16_t>(0x7FFE - random_() % 80);  // huge
    if (kind == 5) {                                                                // subnormal
      exponent = 0;
      significand >>= 1 + random_() % 63;
    }
    if (kind == 6) return last_;                            // the same again: x - x, x / x
    if (kind == 7 && (last_.SignExponent & 0x7FFF) != 0) {  // a neighbour of the last one
      significand =
          (std::uint64_t{last_.SignificandHigh} << 32 | last_.SignificandLow) ^ (random_() & 0xF);
      significand |= std::uint64_t{1} << 63;
      exponent = static_cast<std::uint16_t>(last_.SignExponent & 0x7FFF);
    }
    if (kind == 8) {
      significand = 0;
      exponent = 0;
    }
    const auto sign = static_cast<std::uint16_t>((random_() & 1) << 15);
    last_ = {static_cast<std::uint32_t>(significand), static_cast<std::uint32_t>(significand >> 32),
             static_cast<std::uint16_t>(sign | exponent)};
    return last_;
  }

 private:
  std::mt19937_64 random_;
  QORExtendedBits last_{0, 0x80000000u, 0x3FFF};
};

bool IsNaN(const QORExtendedBits& bits) {
  return (bits.SignExponent & 0x7FFF) == 0x7FFF &&
         (bits.SignificandHigh << 1 | bits.SignificandLow) != 0;
}

std::string Show(const QORExtendedBits& bits) {
  char text[48];
  std::snprintf(text, sizeof text, "%04X:%08X%08X", bits.SignExponent, bits.SignificandHigh,
                bits.SignificandLow);
  return text;
}

// Equal bits, or both NaN (the payload of a NaN is not promised).
::testing::AssertionResult SameResult(const QORExtendedBits& software, const QORExtendedBits& x87) {
  if (software == x87 || (IsNaN(software) && IsNaN(x87))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "software " << Show(software) << ", x87 " << Show(x87);
}

TEST(ExtendedPrecision, ArithmeticGivesTheX87sBits) {
  const QORX87Extended::PrecisionScope precision;
  OperandSource source(20240612);
  constexpr int kOperandsPerOperation = 400000;
  for (int round = 0; round < kOperandsPerOperation; ++round) {
    const QORExtendedBits a = source.Next();
    const QORExtendedBits b = source.Next();
    const auto sa = QORSoftwareExtended::FromBits(a);
    const auto sb = QORSoftwareExtended::FromBits(b);
    const auto xa = QORX87Extended::FromBits(a);
    const auto xb = QORX87Extended::FromBits(b);
    const std::string operands = Show(a) + " " + Show(b);
    ASSERT_TRUE(SameResult((sa + sb).Bits(), (xa + xb).Bits())) << operands << " +";
    ASSERT_TRUE(SameResult((sa - sb).Bits(), (xa - xb).Bits())) << operands << " -";
    ASSERT_TRUE(SameResult((sa * sb).Bits(), (xa * xb).Bits())) << operands << " *";
    ASSERT_TRUE(SameResult((sa / sb).Bits(), (xa / xb).Bits())) << operands << " /";
    ASSERT_EQ(sa < sb, xa < xb) << operands << " <";
    ASSERT_TRUE(SameResult(sa.Floor().Bits(), xa.Floor().Bits())) << operands << " floor";
    const double softwareDouble = sa.ToDouble();
    const double x87Double = xa.ToDouble();
    ASSERT_TRUE(std::memcmp(&softwareDouble, &x87Double, sizeof(double)) == 0 ||
                (std::isnan(softwareDouble) && std::isnan(x87Double)))
        << operands << " to double: " << softwareDouble << " " << x87Double;
  }
}

// Values the generator itself meets: fractions in [0, 1) and the growing
// divisor, whose quotients and sums must round alike at every step.
TEST(ExtendedPrecision, ConversionsAndFloorsAtTheirEdges) {
  const QORX87Extended::PrecisionScope precision;
  const std::uint64_t integers[] = {0,
                                    1,
                                    2,
                                    3,
                                    65536,
                                    65535,
                                    0xFFFFFFFFFFFFFFFFu,
                                    0x8000000000000001u,
                                    1ull << 53,
                                    (1ull << 53) + 1};
  for (const std::uint64_t value : integers) {
    EXPECT_TRUE(SameResult(QORSoftwareExtended::FromInteger(value).Bits(),
                           QORX87Extended::FromInteger(value).Bits()))
        << value;
  }
  // Halfway cases of the rounding to double: the low 11 bits exactly 0x400.
  for (const std::uint64_t low : {0x400ull, 0xC00ull, 0x3FFull, 0x401ull, 0x7FFull}) {
    for (const std::uint16_t exponent : {0x3FFF, 0x3FFE, 0x3C01, 0x3C00, 0x3BCE, 0x43FE, 0x43FF}) {
      const QORExtendedBits bits{static_cast<std::uint32_t>(0x12345000u | low), 0x80000000u,
                                 exponent};
      const double software = QORSoftwareExtended::FromBits(bits).ToDouble();
      const double x87 = QORX87Extended::FromBits(bits).ToDouble();
      EXPECT_EQ(std::memcmp(&software, &x87, sizeof software), 0) << Show(bits);
    }
  }
}

TEST(ExtendedPrecision, WholeTablesAreTheSame) {
  std::mt19937 random(301);
  std::vector<QORExtendedBits> starts = {
      {QOR_SETTINGS_KEY_X},              // the key every settings file is sealed with
      {0x01234567, 0x89ABCDEF, 0x3FFE},  // the tests' own
  };
  for (int k = 0; k < 6; ++k) {  // more starting points in [0.25, 1)
    starts.push_back({static_cast<std::uint32_t>(random()),
                      static_cast<std::uint32_t>(random()) | 0x80000000u,
                      static_cast<std::uint16_t>(0x3FFD + random() % 2)});
  }
  for (const QORExtendedBits& start : starts) {
    EXPECT_EQ(QORDrawExchangePartners<QORSoftwareExtended>(start),
              QORDrawExchangePartners<QORX87Extended>(start))
        << Show(start);
  }
}

}  // namespace
