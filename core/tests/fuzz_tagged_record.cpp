// Feeds arbitrary bytes to the record parser, checks the result against a plain
// reference parse, reads every field in every way and re-serialises.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "core/tagged_record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// One field as the reference parse sees it: the number byte widened to int32 and the value bytes
// copied out.
struct Field {
  std::int32_t number;
  Bytes value;
};

// Aborts the process on a failed check, which the fuzzing engine reports as a crash together with
// the input that caused it.
void Require(bool condition) {
  if (!condition) std::abort();
}

// The layout read the slow way, with 64-bit positions: a repeated number keeps
// its first position and takes the last value; a bad entry ends the parse.
std::vector<Field> ReferenceParse(const std::uint8_t* data, std::size_t size) {
  std::vector<Field> fields;
  std::size_t position = 0;
  // Each entry needs at least its five header bytes, so one to four trailing bytes end the loop.
  while (size - position >= 5) {
    // Bytes 1 to 4 are the length, little-endian, reinterpreted as signed, so FF FF FF FF reads as
    // -1; holding it in 64 bits keeps the later arithmetic from wrapping.
    const std::int64_t length =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(data[position + 1]) |
                                  static_cast<std::uint32_t>(data[position + 2]) << 8 |
                                  static_cast<std::uint32_t>(data[position + 3]) << 16 |
                                  static_cast<std::uint32_t>(data[position + 4]) << 24);
    // The length is compared with the bytes left after the header instead of computing position +
    // 5 + length, which stays in range for any length; a negative or too-long length stops the
    // parse and keeps the fields read so far.
    if (length < 0 || static_cast<std::uint64_t>(length) > size - position - 5) break;
    // The number is a single byte, so it lies in 0..255.
    const std::int32_t number = data[position];
    Bytes value(data + position + 5, data + position + 5 + length);
    position += 5 + static_cast<std::size_t>(length);
    // A number seen before gets the new value in its old slot: entries 3, 1, 3 leave the order 3,
    // 1.
    bool replaced = false;
    for (Field& field : fields) {
      if (field.number == number) {
        field.value = value;
        replaced = true;
      }
    }
    if (!replaced) fields.push_back({number, std::move(value)});
  }
  return fields;
}

// Walks the record's linked items alongside the expected fields and checks order, back links,
// owner, number, value, and that Find returns the same item; the list must end exactly where
// expected ends.
void RequireFields(const QOROptTiny& record, const std::vector<Field>& expected) {
  const QOROptTinyItem* item = record.First;
  const QOROptTinyItem* previous = nullptr;
  for (const Field& field : expected) {
    Require(item != nullptr);
    Require(item->Owner == &record && item->Prev == previous);
    Require(item->Number == field.number);
    Require(item->Length == static_cast<std::int32_t>(field.value.size()));
    // An empty value has no array, and a non-empty value always has one.
    Require((item->Data == nullptr) == (item->Length == 0));
    Require(item->Length == 0 ||
            std::memcmp(item->Data.get(), field.value.data(), field.value.size()) == 0);
    Require(record.Find(field.number) == item);
    previous = item;
    item = item->Next;
  }
  Require(item == nullptr && record.Last == previous);
}

// Reads one item through every getter and checks each result against its raw bytes.
void ReadEveryWay(const QOROptTinyItem& item) {
  const Bytes value =
      item.Length == 0 ? Bytes{} : Bytes(item.Data.get(), item.Data.get() + item.Length);

  const std::u16string text = item.GetWideString();
  // An odd trailing byte is dropped, so five value bytes give two code units.
  Require(text.size() == value.size() / 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    Require(text[i] == static_cast<char16_t>(value[2 * i] | value[2 * i + 1] << 8));
  }

  // Each width gets guard bytes on both sides that must survive.
  for (std::int32_t width = 0; width <= 12; ++width) {
    std::uint8_t buffer[16];
    std::memset(buffer, 0xA5, sizeof buffer);
    // Writing at offset 2 leaves two guard bytes before and 14 - width after, so any write outside
    // the requested width shows up.
    item.GetFixed(buffer + 2, width);
    Require(buffer[0] == 0xA5 && buffer[1] == 0xA5);
    for (std::int32_t i = 0; i < width; ++i) {
      // Bytes past the value come back as zero: a 3-byte value read at width 5 gives its three
      // bytes, then 0, 0.
      const std::uint8_t want = static_cast<std::size_t>(i) < value.size() ? value[i] : 0;
      Require(buffer[2 + i] == want);
    }
    for (std::size_t i = 2 + static_cast<std::size_t>(width); i < sizeof buffer; ++i) {
      Require(buffer[i] == 0xA5);
    }
  }

  std::uint8_t fixed[8];
  item.GetFixed(fixed, 8);
  std::uint64_t little_endian = 0;
  // Assembles the eight fixed bytes with fixed[0] as the lowest, so {0x01, 0x02, 0, ...} gives
  // 0x0201.
  for (int i = 7; i >= 0; --i) little_endian = little_endian << 8 | fixed[i];
  Require(item.GetByte() == fixed[0]);
  // GetInt32 is the low four bytes, and GetDouble is the bit pattern of all eight.
  Require(item.GetInt32() == static_cast<std::int32_t>(static_cast<std::uint32_t>(little_endian)));
  Require(std::bit_cast<std::uint64_t>(item.GetDouble()) == little_endian);
}

// The typed setters must write back the exact bytes their getters read.
void RewriteTyped(const QOROptTinyItem& item, QOROptTiny& copy) {
  QOROptTinyItem& target = copy.Add(item.Number);
  // Picks a setter by length. Lengths 1, 4 and 8 use the byte, int32 and double setters; other
  // even lengths, 0 included, go through UTF-16 text; odd lengths go through SetBytes. A 6-byte
  // value therefore becomes three code units.
  switch (item.Length) {
    case 1:
      target.SetByte(item.GetByte());
      break;
    case 4:
      target.SetInt32(item.GetInt32());
      break;
    case 8:
      target.SetDouble(item.GetDouble());
      break;
    default:
      if (item.Length % 2 == 0) {
        target.SetWideString(item.GetWideString());
      } else {
        target.SetBytes(item.Data.get(), item.Length);
      }
  }
  Require(target.Length == item.Length);
  Require(item.Length == 0 || std::memcmp(target.Data.get(), item.Data.get(), item.Length) == 0);
}

Bytes Serialise(const QOROptTiny& record) {
  const QORMem memory = record.SaveToMem();
  Require(memory.Length == record.GetSize());
  return memory.Length < 1 ? Bytes{} : Bytes(memory.Data.get(), memory.Data.get() + memory.Length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // LoadFrom takes an int32 count, so larger inputs cannot be passed to it.
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
  const std::vector<Field> expected = ReferenceParse(data, size);

  QOROptTiny record;
  record.LoadFrom(data, static_cast<std::int32_t>(size));
  RequireFields(record, expected);
  QOROptTiny typed;
  // Items are visited in list order, so typed receives its fields in the same order as record.
  for (const QOROptTinyItem* item = record.First; item != nullptr; item = item->Next) {
    ReadEveryWay(*item);
    RewriteTyped(*item, typed);
  }

  const Bytes saved = Serialise(record);
  // The saved output is never longer than the input, because dropped tails and repeated entries
  // only shrink it.
  Require(saved.size() <= size);
  // Rebuilding through the typed setters must give byte-identical output.
  Require(Serialise(typed) == saved);

  QOROptTiny reloaded;
  // Reparsing the saved bytes must give the same fields and save to the same bytes again.
  reloaded.LoadFrom(saved.data(), static_cast<std::int32_t>(saved.size()));
  RequireFields(reloaded, expected);
  Require(Serialise(reloaded) == saved);
  return 0;
}
