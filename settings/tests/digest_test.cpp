/*
 * Tests QORCrypt: Setup must build one successor table that walks every 16-bit value in a single
 * shuffled cycle, and that table must depend only on the start value. Digests go through Prepare,
 * updates in either mode, and Final. The tests pin down how digests behave on empty input, on zero
 * padding, on input fed in pieces, on reordered blocks and on single-bit changes. The fixture
 * shares one set-up object across its tests, while the plain TEST cases each build their own. An
 * x87-only test checks that Setup neither depends on nor changes the caller's control word.
 */
#include "settings/digest.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The three parts are passed to Setup in this order.
struct StartValue {
  std::uint32_t Low;
  std::uint32_t High;
  std::uint16_t SignExponent;
};

constexpr StartValue kStart{0x01234567, 0x89ABCDEF, 0x3FFE};  // 0.5379...
// This start value differs from kStart only in Low, by one.
constexpr StartValue kOtherStart{0x01234568, 0x89ABCDEF, 0x3FFE};

enum class Mode { Chained, Summed };
constexpr std::array kModes = {Mode::Chained, Mode::Summed};

class DigestTest : public ::testing::Test {
 protected:
  // One setup serves the whole suite; each digest starts again at Prepare.
  static void SetUpTestSuite() {
    crypt_ = std::make_unique<QORCrypt>();
    crypt_->Setup(kStart.Low, kStart.High, kStart.SignExponent);
  }
  static void TearDownTestSuite() { crypt_.reset(); }

  // Digest of the input fed in pieces of the given sizes (the rest in one piece).
  static Bytes Digest(const Bytes& input, Mode mode, const std::vector<std::size_t>& pieces = {},
                      std::int32_t length = 16) {
    // Prepare restarts the digest. Pieces are taken from the front of the input, and each must fit
    // in what remains. The remainder, which may be empty, goes in the last Feed.
    crypt_->Prepare(length);
    std::span<const std::uint8_t> rest(input);
    for (const std::size_t piece : pieces) {
      Feed(rest.first(piece), mode);
      rest = rest.subspan(piece);
    }
    Feed(rest, mode);
    const std::unique_ptr<std::uint8_t[]> state = crypt_->Final();
    // Final hands out length digest bytes followed by length block bytes: with length 16, that is
    // 32 bytes.
    const std::size_t size = 2 * static_cast<std::size_t>(length);
    // The block area of the handed-out state is cleared.
    EXPECT_EQ(Bytes(state.get() + length, state.get() + size), Bytes(length, 0));
    return Bytes(state.get(), state.get() + length);
  }

  static void Feed(std::span<const std::uint8_t> bytes, Mode mode) {
    if (mode == Mode::Chained)
      crypt_->UpdateChained(bytes);
    else
      crypt_->UpdateSummed(bytes);
  }

  static Bytes RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 engine(seed);
    Bytes bytes(count);
    // Only the low 8 bits of each draw are kept; a given seed always gives the same bytes.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(engine());
    return bytes;
  }

  // Static, so every DigestTest case uses the same object, set up once for the suite.
  static inline std::unique_ptr<QORCrypt> crypt_;
};

// The walk starts at 0 and follows Successor. A value reached twice before the walk returns to 0
// means the cycle closed early. The length cap keeps the loop bounded.
TEST(DigestTableTest, SetupLinksAllValuesIntoOneShuffledCycle) {
  for (const StartValue& start : {kStart, kOtherStart, StartValue{0, 0x80000000, 0x3FFD}}) {
    QORCrypt crypt;
    crypt.Setup(start.Low, start.High, start.SignExponent);
    std::vector<bool> seen(QORCrypt::kTableEntries, false);
    std::uint16_t value = 0;
    std::uint32_t length = 0;
    int naturalOrder = 0;
    do {
      ASSERT_FALSE(seen[value]) << "cycle through " << value << " closes early";
      seen[value] = true;
      const std::uint16_t next = crypt.Successor(value);
      // The cast wraps the comparison at 16 bits, so a step from the largest value to 0 also
      // counts as natural order.
      if (next == static_cast<std::uint16_t>(value + 1)) ++naturalOrder;
      value = next;
      ++length;
    } while (value != 0 && length <= QORCrypt::kTableEntries);
    EXPECT_EQ(length, QORCrypt::kTableEntries);
    // The exchanges leave hardly any pair of the starting ring in place.
    EXPECT_LT(naturalOrder, 32);
  }
}

TEST(DigestTableTest, SameStartValueGivesSameTableAndOtherStartValueAnother) {
  QORCrypt first, second, other;
  first.Setup(kStart.Low, kStart.High, kStart.SignExponent);
  second.Setup(kStart.Low, kStart.High, kStart.SignExponent);
  other.Setup(kOtherStart.Low, kOtherStart.High, kOtherStart.SignExponent);
  int differences = 0;
  for (std::uint32_t v = 0; v < QORCrypt::kTableEntries; ++v) {
    const auto value = static_cast<std::uint16_t>(v);
    ASSERT_EQ(first.Successor(value), second.Successor(value)) << v;
    if (first.Successor(value) != other.Successor(value)) ++differences;
  }
  // A one-step change in Low must change most of the successors.
  EXPECT_GT(differences, 60000);

  Bytes digests[2];
  QORCrypt* objects[2] = {&first, &second};
  for (int k = 0; k < 2; ++k) {
    // 17 bytes: one whole block and one byte of a second block.
    const Bytes input = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    objects[k]->Prepare(16);
    objects[k]->UpdateChained(input);
    const auto state = objects[k]->Final();
    digests[k].assign(state.get(), state.get() + 16);
  }
  EXPECT_EQ(digests[0], digests[1]);
}

#if QOR_HAS_X87_EXTENDED
std::uint16_t X87ControlWord() {
  std::uint16_t word;
  // fnstcw stores the control word without first checking pending exceptions.
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

void SetX87ControlWord(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word) : "memory"); }

// Setup must build the same table under 53-bit precision with truncation, and must leave that
// control word in place after it returns.
TEST(DigestTableTest, SetupIgnoresTheCallersPrecisionAndRoundingAndRestoresThem) {
  QORCrypt reference;
  reference.Setup(kStart.Low, kStart.High, kStart.SignExponent);

  constexpr std::uint16_t kPrecisionMask = 0x0300;
  constexpr std::uint16_t kDoublePrecision = 0x0200;
  constexpr std::uint16_t kRoundTowardZero = 0x0C00;
  const std::uint16_t saved = X87ControlWord();
  // Double precision and rounding toward zero, as another host might leave it.
  const auto foreign = static_cast<std::uint16_t>((saved & ~(kPrecisionMask | kRoundTowardZero)) |
                                                  kDoublePrecision | kRoundTowardZero);
  SetX87ControlWord(foreign);
  QORCrypt crypt;
  crypt.Setup(kStart.Low, kStart.High, kStart.SignExponent);
  const std::uint16_t after = X87ControlWord();
  // The saved word is restored before any assertion, so a failure cannot leave the process in the
  // foreign mode.
  SetX87ControlWord(saved);

  EXPECT_EQ(after, foreign);
  for (std::uint32_t v = 0; v < QORCrypt::kTableEntries; ++v) {
    const auto value = static_cast<std::uint16_t>(v);
    ASSERT_EQ(crypt.Successor(value), reference.Successor(value)) << v;
  }
}
#endif

TEST_F(DigestTest, DigestOfNothingIsZeroInBothModes) {
  for (const Mode mode : kModes) {
    // With no input, the digest is all zeros at both length 16 and length 32.
    EXPECT_EQ(Digest({}, mode), Bytes(16, 0));
    EXPECT_EQ(Digest({}, mode, {}, 32), Bytes(32, 0));
  }
}

TEST_F(DigestTest, PinnedDigestsOfAFixedInput) {
  // Guards the generator arithmetic and the built-in y constants: any change
  // here makes every settings file unreadable. The values agree with a model
  // of the generator in exact rational arithmetic with explicit rounding.
  Bytes input(40);
  // The input is the bytes 0 through 39: two whole blocks and half of a third.
  std::iota(input.begin(), input.end(), std::uint8_t{0});
  EXPECT_EQ(Digest(input, Mode::Chained), (Bytes{0xB0, 0xDC, 0x34, 0xB5, 0xA2, 0xD9, 0x75, 0x02,
                                                 0xFB, 0x92, 0xBD, 0x8D, 0x91, 0x50, 0x64, 0x42}));
  EXPECT_EQ(Digest(input, Mode::Summed), (Bytes{0x36, 0x01, 0xE5, 0x67, 0x3A, 0x43, 0xA9, 0x3D,
                                                0x77, 0x91, 0x36, 0xE8, 0x58, 0xAA, 0x1C, 0x17}));
}

TEST_F(DigestTest, ZeroPaddingToAWholeBlockDoesNotChangeTheDigestButAFurtherBlockDoes) {
  for (const Mode mode : kModes) {
    for (std::size_t size = 1; size <= 48; ++size) {
      Bytes input = RandomBytes(size, static_cast<unsigned>(size));
      const Bytes digest = Digest(input, mode);
      EXPECT_NE(digest, Bytes(16, 0)) << size;
      // The size is rounded up to a whole block: 20 becomes 32, and 16 stays 16.
      input.resize((size + 15) / 16 * 16, 0);
      EXPECT_EQ(Digest(input, mode), digest) << size;
      input.resize(input.size() + 16, 0);
      // A whole extra zero block must change the digest, so the padding rule holds only up to the
      // block boundary.
      EXPECT_NE(Digest(input, mode), digest) << size;
    }
  }
}

TEST_F(DigestTest, FeedingInPiecesOfAnySizeGivesTheSameDigest) {
  const Bytes input = RandomBytes(200, 7);
  // The splits include zero-length pieces, pieces that cross block edges, and {199}, which leaves
  // a single byte for the last Feed.
  const std::vector<std::vector<std::size_t>> splits = {
      {0, 0, 1}, {1, 1, 1, 1, 1},   {15, 1, 16}, {16, 16, 16},   {17, 31, 0, 33},
      {100},     {3, 5, 7, 11, 13}, {199},       {64, 64, 64, 8}};
  for (const Mode mode : kModes) {
    const Bytes whole = Digest(input, mode);
    for (const auto& pieces : splits) EXPECT_EQ(Digest(input, mode, pieces), whole);
    // 199 one-byte pieces, with the last byte sent in the final Feed.
    std::vector<std::size_t> bytewise(input.size() - 1, 1);
    EXPECT_EQ(Digest(input, mode, bytewise), whole);
  }
}

TEST_F(DigestTest, SummedModeIgnoresTheOrderOfWholeBlocksChainedModeDoesNot) {
  const Bytes input = RandomBytes(64, 11);
  Bytes exchanged = input;
  // Block 0 (bytes 0 to 15) trades places with block 2 (bytes 32 to 47).
  std::swap_ranges(exchanged.begin(), exchanged.begin() + 16, exchanged.begin() + 32);
  EXPECT_EQ(Digest(exchanged, Mode::Summed), Digest(input, Mode::Summed));
  EXPECT_NE(Digest(exchanged, Mode::Chained), Digest(input, Mode::Chained));
  // The two modes are different digests of the same bytes.
  EXPECT_NE(Digest(input, Mode::Summed), Digest(input, Mode::Chained));
}

TEST_F(DigestTest, EveryInputByteChangesTheDigest) {
  const Bytes input = RandomBytes(37, 3);
  for (const Mode mode : kModes) {
    const Bytes digest = Digest(input, mode);
    for (std::size_t k = 0; k < input.size(); ++k) {
      Bytes altered = input;
      // The lowest bit of each of the 37 bytes is flipped in turn, including the bytes of the
      // partial third block.
      altered[k] ^= 0x01;
      EXPECT_NE(Digest(altered, mode), digest) << k;
    }
  }
}

TEST_F(DigestTest, MixReplacesPairsInOrderAndWrapsForOddLengths) {
  Bytes none;
  // Mixing an empty span and a single byte must both leave them unchanged.
  crypt_->Mix(none);
  Bytes one = {0x5A};
  crypt_->Mix(one);
  EXPECT_EQ(one, Bytes{0x5A});

  auto successor = [](std::uint8_t low, std::uint8_t high) {
    // A pair forms one 16-bit value, with the first index as the low byte and the second as the
    // high byte; the successor's low byte goes back to the first index and its high byte to the
    // second.
    return crypt_->Successor(static_cast<std::uint16_t>(high << 8 | low));
  };
  // Three bytes: stage 1 pairs (0,1) then (2,0); stage 2 pairs (0,2) then (1,0).
  Bytes bytes = {0x10, 0x20, 0x30};
  Bytes expected = bytes;
  // The steps are applied in sequence, so each pair sees the bytes written by the steps before it.
  for (const auto& [i, j] : {std::pair{0, 1}, {2, 0}, {0, 2}, {1, 0}}) {
    const std::uint16_t w = successor(expected[i], expected[j]);
    expected[i] = static_cast<std::uint8_t>(w & 0xFF);
    expected[j] = static_cast<std::uint8_t>(w >> 8);
  }
  crypt_->Mix(bytes);
  EXPECT_EQ(bytes, expected);
}

TEST(DigestStateTest, UpdatesOutsideAnOpenDigestAreIgnored) {
  QORCrypt crypt;
  crypt.Setup(kStart.Low, kStart.High, kStart.SignExponent);
  const Bytes input(20, 0xAB);
  // An update made before Prepare is ignored, and Final then returns nullptr.
  crypt.UpdateChained(input);
  EXPECT_EQ(crypt.Final(), nullptr);
  crypt.Prepare(16);
  const auto first = crypt.Final();
  ASSERT_NE(first, nullptr);
  // Final closes the digest, so a second Final also returns nullptr.
  EXPECT_EQ(crypt.Final(), nullptr);
  crypt.UpdateSummed(input);
  crypt.Prepare(0);  // taken as 1
  crypt.UpdateChained(input);
  const auto tiny = crypt.Final();
  ASSERT_NE(tiny, nullptr);
  // With length 1, the state holds two bytes, and the block byte at index 1 must read zero.
  EXPECT_EQ(tiny[1], 0);
}

}  // namespace
