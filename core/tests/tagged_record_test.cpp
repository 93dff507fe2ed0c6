/*
 * Checks the tagged-record format through QOROptTiny and its items. Each entry is a number byte, a
 * four-byte little-endian signed length, and the value. The typed setters and getters encode
 * little-endian integers, IEEE doubles and UTF-16 text. Parsing stops at the first bad entry, and
 * a repeated number keeps its first position with its last value. Sizes are capped at INT32_MAX,
 * enforced with length_error. The helpers serialise, load, copy out values and build raw entries
 * to compare against.
 */
#include "core/tagged_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies SaveToMem's output into a vector; a length below 1 comes with no array, so it yields an
// empty vector.
Bytes Serialise(const QOROptTiny& record) {
  const QORMem memory = record.SaveToMem();
  if (memory.Length < 1) return {};
  return Bytes(memory.Data.get(), memory.Data.get() + memory.Length);
}

void Load(QOROptTiny& record, const Bytes& bytes) {
  record.LoadFrom(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// An item's value as a vector; Length 0 is checked first because Data is then null.
Bytes ValueOf(const QOROptTinyItem& item) {
  if (item.Length == 0) return {};
  return Bytes(item.Data.get(), item.Data.get() + item.Length);
}

std::vector<std::int32_t> NumbersInOrder(const QOROptTiny& record) {
  std::vector<std::int32_t> numbers;
  for (const QOROptTinyItem* item = record.First; item != nullptr; item = item->Next) {
    numbers.push_back(item->Number);
  }
  return numbers;
}

// Entry header: number byte, then the length as four little-endian bytes.
Bytes Entry(std::uint8_t number, std::int32_t length, const Bytes& value = {}) {
  // The length goes through uint32 so that a negative value encodes as two's complement: -1
  // becomes FF FF FF FF.
  const auto raw = static_cast<std::uint32_t>(length);
  Bytes bytes{number, static_cast<std::uint8_t>(raw), static_cast<std::uint8_t>(raw >> 8),
              static_cast<std::uint8_t>(raw >> 16), static_cast<std::uint8_t>(raw >> 24)};
  bytes.insert(bytes.end(), value.begin(), value.end());
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(TaggedRecord, EmptyRecordSerialisesToNothingAndShortInputsParseToNothing) {
  QOROptTiny record;
  EXPECT_EQ(record.GetSize(), 0);
  const QORMem memory = record.SaveToMem();
  EXPECT_EQ(memory.Length, 0);
  EXPECT_EQ(memory.Data, nullptr);

  // The five header bytes of field 1 with length 0; counts 0 to 4 cut the input short of a whole
  // header.
  const Bytes headerPrefix{0x01, 0x00, 0x00, 0x00, 0x00};
  for (std::int32_t count = 0; count <= 4; ++count) {
    record.Add(9).SetInt32(7);  // must be gone after the load
    record.LoadFrom(headerPrefix.data(), count);
    EXPECT_EQ(record.First, nullptr) << "count " << count;
    EXPECT_EQ(record.Last, nullptr) << "count " << count;
  }
  record.Add(9);
  // A null pointer with count 0 also empties the record.
  record.LoadFrom(nullptr, 0);
  EXPECT_EQ(record.First, nullptr);
}

TEST(TaggedRecord, TextAndIntegerSerialiseToTheFixedEighteenBytes) {
  QOROptTiny record;
  record.Add(0).SetWideString(u"ab");
  record.Add(2).SetInt32(1);

  // Field 0 is header 00 04 00 00 00 followed by "ab" as 61 00 62 00; field 2 is header 02 04 00
  // 00 00 followed by 1 as 01 00 00 00; 9 + 9 = 18 bytes.
  const Bytes expected{0x00, 0x04, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00,
                       0x02, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(record.GetSize(), 18);
  EXPECT_EQ(Serialise(record), expected);

  // SaveTo writes exactly GetSize bytes and nothing past them.
  Bytes buffer(expected.size() + 8, 0xCC);
  // The buffer is 8 bytes longer and filled with 0xCC, so any write past GetSize would change its
  // tail.
  record.SaveTo(buffer.data());
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 18), expected);
  EXPECT_EQ(Bytes(buffer.begin() + 18, buffer.end()), Bytes(8, 0xCC));

  QOROptTiny parsed;
  Load(parsed, expected);
  EXPECT_EQ(NumbersInOrder(parsed), (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(parsed.Find(0)->GetWideString(), u"ab");
  EXPECT_EQ(parsed.Find(2)->GetInt32(), 1);
}

TEST(TaggedRecord, Int32IsTwosComplementLittleEndian) {
  const struct {
    std::int32_t Value;
    Bytes Encoded;
  } cases[] = {
      {0, {0x00, 0x00, 0x00, 0x00}},
      {1, {0x01, 0x00, 0x00, 0x00}},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {-2, {0xFE, 0xFF, 0xFF, 0xFF}},
      {std::numeric_limits<std::int32_t>::min(), {0x00, 0x00, 0x00, 0x80}},
      {std::numeric_limits<std::int32_t>::max(), {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    QOROptTiny record;
    QOROptTinyItem& item = record.Add(2);
    item.SetInt32(c.Value);
    EXPECT_EQ(ValueOf(item), c.Encoded) << c.Value;

    // Setting the encoded bytes directly checks the getter side of the same encoding.
    item.SetBytes(c.Encoded.data(), 4);
    EXPECT_EQ(item.GetInt32(), c.Value);
  }
}

TEST(TaggedRecord, DoubleIsIeeeLittleEndian) {
  const struct {
    double Value;
    Bytes Encoded;
  } cases[] = {
      {0.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {1.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}},
      {0.5, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F}},
      {-2.5, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0}},
      {0.1, {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}},
      {-0.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
  };
  for (const auto& c : cases) {
    QOROptTiny record;
    QOROptTinyItem& item = record.Add(4);
    item.SetDouble(c.Value);
    EXPECT_EQ(ValueOf(item), c.Encoded) << c.Value;

    item.SetBytes(c.Encoded.data(), 8);
    const double read = item.GetDouble();
    EXPECT_EQ(read, c.Value);
    // -0.0 compares equal to 0.0, so the sign bit is checked separately.
    EXPECT_EQ(std::signbit(read), std::signbit(c.Value));
  }
}

TEST(TaggedRecord, BytesAndFlagsAreOneByte) {
  QOROptTiny record;
  QOROptTinyItem& flag = record.Add(3);
  flag.SetByte(1);
  EXPECT_EQ(ValueOf(flag), Bytes{0x01});
  EXPECT_EQ(flag.GetByte(), 1);
  flag.SetByte(0xFE);
  EXPECT_EQ(flag.GetByte(), 0xFE);
  EXPECT_EQ(flag.GetInt32(), 0xFE);  // zero-extended, not sign-extended
}

TEST(TaggedRecord, GetFixedCutsLongValuesAndZeroFillsShortOnes) {
  QOROptTiny record;
  QOROptTinyItem& item = record.Add(1);

  item.SetInt32(0x0A0B0C0D);
  EXPECT_EQ(item.GetByte(), 0x0D);  // width 1 gives the lowest byte

  std::uint8_t wide[6];
  std::fill(std::begin(wide), std::end(wide), 0xAA);
  // Pre-filled with 0xAA so that the zero fill of the last two bytes is visible.
  item.GetFixed(wide, 6);
  EXPECT_EQ(Bytes(std::begin(wide), std::end(wide)), (Bytes{0x0D, 0x0C, 0x0B, 0x0A, 0x00, 0x00}));

  item.SetDouble(1.0);
  EXPECT_EQ(item.GetInt32(), 0);  // the first four bytes of 1.0 are zero
  // Nine bytes are set, and GetInt32 reads only the first four, 01 02 03 04, as 0x04030201.
  item.SetBytes(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}.data(), 9);
  EXPECT_EQ(item.GetInt32(), 0x04030201);

  // An empty value leaves Data null, and every getter then reads zeros.
  item.SetBytes(nullptr, 0);
  EXPECT_EQ(item.Data, nullptr);
  EXPECT_EQ(item.Length, 0);
  std::fill(std::begin(wide), std::end(wide), 0xAA);
  item.GetFixed(wide, 6);
  EXPECT_EQ(Bytes(std::begin(wide), std::end(wide)), Bytes(6, 0x00));
  EXPECT_EQ(item.GetInt32(), 0);
  EXPECT_EQ(item.GetDouble(), 0.0);
}

TEST(TaggedRecord, WideTextIsUtf16LittleEndianWithoutTerminator) {
  // U+1F600 is stored as the surrogate pair D83D DE00, and the lone DC80 passes through as a code
  // unit, so the text is kept unit by unit.
  const std::u16string text = u"\u00e9\u4e2d\U0001F600\xDC80";
  QOROptTiny record;
  QOROptTinyItem& item = record.Add(0);
  item.SetWideString(text);
  // Each code unit takes two bytes, low byte first, with no terminator, so five units give ten
  // bytes.
  EXPECT_EQ(ValueOf(item), (Bytes{0xE9, 0x00, 0x2D, 0x4E, 0x3D, 0xD8, 0x00, 0xDE, 0x80, 0xDC}));
  EXPECT_EQ(item.GetWideString(), text);

  item.SetBytes(Bytes{0x61, 0x00, 0x62, 0x00, 0x63}.data(), 5);  // odd last byte ignored
  EXPECT_EQ(item.GetWideString(), u"ab");

  // Empty text leaves no array, the same as SetBytes with length 0.
  item.SetWideString(u"");
  EXPECT_EQ(item.Data, nullptr);
  EXPECT_EQ(item.Length, 0);
  EXPECT_EQ(item.GetWideString(), u"");
}

TEST(TaggedRecord, ZeroLengthEntryIsAPresentEmptyField) {
  QOROptTiny record;
  // A length of 0 still creates field 1, and the next entry starts right after its header.
  Load(record, Concat({Entry(1, 0), Entry(2, 2, {0x41, 0x00})}));
  ASSERT_EQ(NumbersInOrder(record), (std::vector<std::int32_t>{1, 2}));
  const QOROptTinyItem* empty = record.Find(1);
  EXPECT_EQ(empty->Length, 0);
  EXPECT_EQ(empty->Data, nullptr);
  EXPECT_EQ(empty->GetWideString(), u"");
  EXPECT_EQ(empty->GetInt32(), 0);
  EXPECT_EQ(record.Find(2)->GetWideString(), u"A");
}

TEST(TaggedRecord, MalformedEntryEndsParseKeepingEarlierFields) {
  const Bytes good = Concat({Entry(0, 2, {0x78, 0x00}), Entry(1, 1, {0x05})});
  const struct {
    const char* Name;
    Bytes Tail;
  } cases[] = {
      {"negative length", Entry(2, -1, {0x01, 0x02})},
      {"most negative length", Entry(2, std::numeric_limits<std::int32_t>::min())},
      // 2 value bytes and the 6-byte trailing entry remain after this header.
      {"length one past the end", Entry(2, 9, {0x01, 0x02})},
      {"length near int max", Entry(2, std::numeric_limits<std::int32_t>::max() - 4, {0x01})},
      {"length int max", Entry(2, std::numeric_limits<std::int32_t>::max(), {0x01})},
      {"header cut short", Bytes{0x02, 0x01, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    QOROptTiny record;
    // Each tail is followed by a valid field 3, which must not appear: a bad entry ends the parse
    // instead of being skipped.
    Load(record, Concat({good, c.Tail, Entry(3, 1, {0x09})}));
    EXPECT_EQ(NumbersInOrder(record), (std::vector<std::int32_t>{0, 1})) << c.Name;
    EXPECT_EQ(record.Find(0)->GetWideString(), u"x") << c.Name;
    EXPECT_EQ(record.Find(1)->GetByte(), 5) << c.Name;
  }
}

TEST(TaggedRecord, RepeatedNumberKeepsFirstPositionAndLastValue) {
  QOROptTiny record;
  // Field 3 appears twice; the second value, 0, replaces 1, while 3 stays ahead of 1.
  Load(record, Concat({Entry(3, 1, {0x01}), Entry(1, 1, {0x07}), Entry(3, 1, {0x00})}));
  EXPECT_EQ(NumbersInOrder(record), (std::vector<std::int32_t>{3, 1}));
  EXPECT_EQ(record.Find(3)->GetByte(), 0);
  EXPECT_EQ(record.Find(1)->GetByte(), 7);
}

TEST(TaggedRecord, AddReturnsTheExistingFieldOrAppendsALinkedOne) {
  QOROptTiny record;
  QOROptTinyItem& first = record.Add(4);
  first.SetInt32(42);
  QOROptTinyItem& second = record.Add(1);

  // Add on an existing number returns the same item and leaves its value alone.
  EXPECT_EQ(&record.Add(4), &first);
  EXPECT_EQ(first.GetInt32(), 42);

  EXPECT_EQ(record.First, &first);
  EXPECT_EQ(record.Last, &second);
  EXPECT_EQ(first.Prev, nullptr);
  EXPECT_EQ(first.Next, &second);
  EXPECT_EQ(second.Prev, &first);
  EXPECT_EQ(second.Next, nullptr);
  EXPECT_EQ(first.Owner, &record);
  EXPECT_EQ(second.Owner, &record);

  // An unknown number gives null.
  EXPECT_EQ(record.Find(7), nullptr);
  record.Clear();
  EXPECT_EQ(record.First, nullptr);
  EXPECT_EQ(record.Last, nullptr);
  EXPECT_EQ(record.GetSize(), 0);
  record.Add(5).SetByte(1);
  // After Clear the record can be used again; field 5 with one byte serialises to a 6-byte entry.
  EXPECT_EQ(Serialise(record), (Bytes{0x05, 0x01, 0x00, 0x00, 0x00, 0x01}));
}

TEST(TaggedRecord, NumbersMatchInAllBitsButSerialiseAsTheirLowByte) {
  QOROptTiny record;
  // Number 0x1FF is not found under 0xFF, but only its low byte is written, so after reloading it
  // is found as 0xFF.
  record.Add(0x1FF).SetByte(1);
  EXPECT_EQ(record.Find(0xFF), nullptr);
  EXPECT_NE(record.Find(0x1FF), nullptr);
  EXPECT_EQ(Serialise(record), (Bytes{0xFF, 0x01, 0x00, 0x00, 0x00, 0x01}));

  QOROptTiny parsed;
  Load(parsed, Serialise(record));
  ASSERT_NE(parsed.Find(0xFF), nullptr);
  EXPECT_EQ(parsed.Find(0xFF)->GetByte(), 1);
}

TEST(TaggedRecord, SetBytesCopiesAndMayReadFromTheFieldsOwnValue) {
  QOROptTiny record;
  QOROptTinyItem& item = record.Add(0);
  Bytes source{1, 2, 3, 4, 5};
  // The value is copied, so later changes to source do not show in the item.
  item.SetBytes(source.data(), 5);
  source[0] = 99;
  EXPECT_EQ(ValueOf(item), (Bytes{1, 2, 3, 4, 5}));

  item.SetBytes(item.Data.get() + 1, 3);  // the old value is the source
  EXPECT_EQ(ValueOf(item), (Bytes{2, 3, 4}));

  // A negative length leaves the value empty, just as length 0 does.
  item.SetBytes(source.data(), -3);
  EXPECT_EQ(item.Data, nullptr);
  EXPECT_EQ(item.Length, 0);
}

TEST(TaggedRecord, ByteBufferHoldsNoArrayBelowOneByte) {
  // Lengths of 0 or below hold no array and report length 0.
  for (const std::int32_t length : {-5, 0}) {
    const QORMem memory(length);
    EXPECT_EQ(memory.Data, nullptr);
    EXPECT_EQ(memory.Length, 0);
  }
  const QORMem memory(3);
  ASSERT_NE(memory.Data, nullptr);
  EXPECT_EQ(memory.Length, 3);
}

}  // namespace

// The serialised size is a signed 32-bit count: a record never grows past
// INT32_MAX, so GetSize is exact and SaveTo never writes past the buffer
// allocated for it. The boundary is reached without allocating 2 GiB by
// writing one field's Length directly: only its length is read here.
TEST(TaggedRecord, SizeStopsAtInt32MaxAndRefusalsChangeNothing) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  QOROptTiny record;
  QOROptTinyItem& large = record.Add(1);
  QOROptTinyItem& small = record.Add(2);
  // Two 5-byte headers plus kMax - 14 come to kMax - 4, leaving room for the small field to take
  // four value bytes.
  large.Length = kMax - 2 * 5 - 4;  // room left for four value bytes
  EXPECT_EQ(record.GetSize(), kMax - 4);

  struct Step {
    const char* What;
    std::function<void()> Change;
    bool Refused;
    std::int32_t SizeAfter;
  };
  const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
  // The steps run in order on one record. Three bytes give kMax - 1 and four give kMax. A fifth
  // byte, the six bytes of "abc", or another 5-byte header would pass kMax, so each is refused.
  // Add(2) finds the existing field and adds nothing. "a" drops the size to kMax - 2, "ab" returns
  // it to kMax, an empty value gives kMax - 4, and SetInt32 refills it to kMax.
  const Step steps[] = {
      {"three bytes", [&] { small.SetBytes(bytes, 3); }, false, kMax - 1},
      {"a fourth", [&] { small.SetBytes(bytes, 4); }, false, kMax},
      {"a fifth", [&] { small.SetBytes(bytes, 5); }, true, kMax},
      {"three code units", [&] { small.SetWideString(u"abc"); }, true, kMax},
      {"a new field", [&] { record.Add(3); }, true, kMax},
      {"the existing field", [&] { record.Add(2); }, false, kMax},
      {"a shorter value", [&] { small.SetWideString(u"a"); }, false, kMax - 2},
      {"two code units", [&] { small.SetWideString(u"ab"); }, false, kMax},
      {"an empty value", [&] { small.SetBytes(nullptr, 0); }, false, kMax - 4},
      {"four 32-bit values", [&] { small.SetInt32(-1); }, false, kMax},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.What);
    const Bytes before = ValueOf(small);
    if (step.Refused) {
      // A refused change throws length_error and keeps both the old value and the old size.
      EXPECT_THROW(step.Change(), std::length_error);
      EXPECT_EQ(ValueOf(small), before);
    } else {
      EXPECT_NO_THROW(step.Change());
    }
    EXPECT_EQ(record.GetSize(), step.SizeAfter);
    // No step, refused or accepted, changes the fields or their order.
    EXPECT_EQ(NumbersInOrder(record), (std::vector<std::int32_t>{1, 2}));
  }

  // A length written past the limit is refused, not cut to a wrong size.
  large.Length = kMax;
  // With Length at kMax the total passes INT32_MAX, so GetSize throws instead of returning a
  // wrapped size.
  EXPECT_THROW(record.GetSize(), std::length_error);
  large.Length = 0;  // its Data was never set
  // 2 * 5 + 4 is the two headers plus the four bytes that small now holds.
  EXPECT_EQ(record.GetSize(), 2 * 5 + 4);
}
