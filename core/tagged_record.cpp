/*
 * Fields are heap items in a doubly linked list owned by QOROptTiny, each holding its own copied
 * byte array, and the typed setters and getters convert values to and from little-endian bytes.
 * Every path that adds a field or grows one first calls the owner's RequireRoom. RequireRoom adds
 * five header bytes plus the value length for every field and throws before anything changes if
 * the total would pass INT32_MAX. SaveToMem sizes a buffer with GetSize, and SaveTo fills it.
 * LoadFrom clears the record and rebuilds it through Add and SetBytes, so parsed input goes
 * through the same size checks.
 */
#include "core/tagged_record.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "core/little_endian.h"

namespace le = qor::little_endian;

namespace {

// Per field: one byte of number and four bytes of length before the value.
constexpr std::int32_t kEntryHeaderSize = 5;
// This caps the whole serialised size at the largest value that the int32 lengths of QORMem and
// LoadFrom can hold.
constexpr std::int32_t kMaxLength = std::numeric_limits<std::int32_t>::max();

[[noreturn]] void RefuseSize() {
  throw std::length_error("a tagged record cannot serialise to more than 2 GiB");
}

}  // namespace

void QOROptTinyItem::SetBytes(const void* source, std::int32_t count) {
  if (count <= 0 || source == nullptr) {
    Data.reset();
    Length = 0;
    return;
  }
  // Only the growth over the current length is checked, so a shrinking or same-size value never
  // throws: replacing 10 bytes with 4 asks for -6, and RequireRoom returns at once.
  Owner->RequireRoom(count - static_cast<std::int64_t>(Length));
  // Copy before releasing the old value: the source may lie inside it.
  auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(count));
  std::memcpy(copy.get(), source, static_cast<std::size_t>(count));
  Data = std::move(copy);
  Length = count;
}

void QOROptTinyItem::SetWideString(std::u16string_view text) {
  const std::size_t units = text.size();
  if (units == 0) {
    SetBytes(nullptr, 0);
    return;
  }
  // Refused before the count is narrowed, so a text too long for any field
  // cannot wrap round to a small one.
  if (units > kMaxLength / 2) RefuseSize();
  // With units at most INT32_MAX / 2 = 1073741823, units * 2 is at most 2147483646 and fits in
  // int32.
  const auto count = static_cast<std::int32_t>(units * 2);
  Owner->RequireRoom(count - static_cast<std::int64_t>(Length));
  auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(units * 2);
  for (std::size_t i = 0; i < units; ++i) {
    // Low byte first: u'é' (0x00E9) is stored as E9 00.
    bytes[2 * i] = static_cast<std::uint8_t>(text[i]);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
  Data = std::move(bytes);
  Length = count;
}

std::u16string QOROptTinyItem::GetWideString() const {
  const auto units = static_cast<std::size_t>(Length / 2);
  std::u16string text(units, u'\0');
  for (std::size_t i = 0; i < units; ++i) {
    // A 5-byte field gives 2 units from bytes 0 to 3, and byte 4 is never read.
    text[i] = static_cast<char16_t>(Data[2 * i] | (Data[2 * i + 1] << 8));
  }
  return text;
}

void QOROptTinyItem::GetFixed(void* destination, std::int32_t width) const {
  if (width <= 0 || destination == nullptr) return;
  auto* out = static_cast<std::uint8_t*>(destination);
  // A shorter field is zero-padded, so a 2-byte field read by GetInt32 gives its two bytes then 00
  // 00, and a longer field is cut to width.
  const std::int32_t copied = std::min(Length, width);
  if (copied > 0) std::memcpy(out, Data.get(), static_cast<std::size_t>(copied));
  std::memset(out + copied, 0, static_cast<std::size_t>(width - copied));
}

void QOROptTinyItem::SetInt32(std::int32_t value) {
  std::uint8_t bytes[4];
  le::Store32(bytes, static_cast<std::uint32_t>(value));
  SetBytes(bytes, sizeof bytes);
}

void QOROptTinyItem::SetByte(std::uint8_t value) { SetBytes(&value, 1); }

void QOROptTinyItem::SetDouble(double value) {
  std::uint8_t bytes[8];
  le::Store64(bytes, std::bit_cast<std::uint64_t>(value));
  SetBytes(bytes, sizeof bytes);
}

void QOROptTinyItem::SetUInt64(std::uint64_t value) {
  std::uint8_t bytes[8];
  le::Store64(bytes, value);
  SetBytes(bytes, sizeof bytes);
}

std::int32_t QOROptTinyItem::GetInt32() const {
  std::uint8_t bytes[4];
  GetFixed(bytes, sizeof bytes);
  return static_cast<std::int32_t>(le::Load32(bytes));
}

std::uint8_t QOROptTinyItem::GetByte() const {
  std::uint8_t value;
  GetFixed(&value, 1);
  return value;
}

double QOROptTinyItem::GetDouble() const {
  std::uint8_t bytes[8];
  GetFixed(bytes, sizeof bytes);
  return std::bit_cast<double>(le::Load64(bytes));
}

std::uint64_t QOROptTinyItem::GetUInt64() const {
  std::uint8_t bytes[8];
  GetFixed(bytes, sizeof bytes);
  return le::Load64(bytes);
}

QORMem::QORMem(std::int32_t length) {
  // A zero or negative length leaves Data null and Length 0, which is what SaveToMem gets for an
  // empty record.
  if (length < 1) return;
  Data = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(length));
  Length = length;
}

QOROptTiny::~QOROptTiny() { Clear(); }

void QOROptTiny::Clear() {
  while (Last != nullptr) {
    QOROptTinyItem* const item = Last;
    Last = item->Prev;
    // Items are freed from the tail, and each new last item's Next is cut first, so the list never
    // points at a freed item.
    if (Last != nullptr) Last->Next = nullptr;
    delete item;
  }
  First = nullptr;
}

QOROptTinyItem* QOROptTiny::Find(std::int32_t number) const {
  for (QOROptTinyItem* item = First; item != nullptr; item = item->Next) {
    if (item->Number == number) return item;
  }
  return nullptr;
}

void QOROptTiny::RequireRoom(std::int64_t growth) const {
  if (growth <= 0) return;
  // SerialisedSize is int64, so this sum cannot overflow even near the cap.
  if (SerialisedSize() + growth > kMaxLength) RefuseSize();
}

std::int64_t QOROptTiny::SerialisedSize() const {
  std::int64_t size = 0;
  for (const QOROptTinyItem* item = First; item != nullptr; item = item->Next) {
    size += kEntryHeaderSize + std::int64_t{item->Length};
  }
  return size;
}

QOROptTinyItem& QOROptTiny::Add(std::int32_t number) {
  if (QOROptTinyItem* const existing = Find(number)) return *existing;
  // An existing number is returned without a size check, and a new item costs only its five header
  // bytes because its value starts empty.
  RequireRoom(kEntryHeaderSize);
  // Fully built before it is linked, so an allocation failure leaves the list intact.
  auto* const item = new QOROptTinyItem(this, number);
  item->Prev = Last;
  if (Last != nullptr) {
    Last->Next = item;
  } else {
    First = item;
  }
  Last = item;
  return *item;
}

std::int32_t QOROptTiny::GetSize() const {
  const std::int64_t size = SerialisedSize();
  // Only reachable by writing Length directly: never hand on a cut size that
  // a buffer would then be allocated for and overrun by SaveTo.
  if (size > kMaxLength) RefuseSize();
  return static_cast<std::int32_t>(size);
}

void QOROptTiny::SaveTo(std::uint8_t* destination) const {
  if (destination == nullptr) return;
  for (const QOROptTinyItem* item = First; item != nullptr; item = item->Next) {
    // Only the low byte of Number is written, so numbers 256 and 0 serialise alike.
    destination[0] = static_cast<std::uint8_t>(item->Number & 0xFF);
    le::Store32(destination + 1, static_cast<std::uint32_t>(item->Length));
    destination += kEntryHeaderSize;
    if (item->Length > 0) {
      std::memcpy(destination, item->Data.get(), static_cast<std::size_t>(item->Length));
      destination += item->Length;
    }
  }
}

QORMem QOROptTiny::SaveToMem() const {
  QORMem memory(GetSize());
  SaveTo(memory.Data.get());
  return memory;
}

void QOROptTiny::LoadFrom(const std::uint8_t* bytes, std::int32_t count) {
  Clear();
  if (bytes == nullptr) return;
  std::int32_t position = 0;
  // Every bound is checked as a difference from count, so no sum can overflow.
  while (position < count) {
    if (count - position < kEntryHeaderSize) return;
    const std::uint8_t number = bytes[position];
    // A stored length with its top bit set reads as negative, and parsing stops there.
    const auto length = static_cast<std::int32_t>(le::Load32(bytes + position + 1));
    if (length < 0) return;
    position += kEntryHeaderSize;
    // The length is compared with what is left after the header: with count 12 and an entry at 0,
    // 7 bytes remain, so a length of 8 stops parsing and a length of 7 ends exactly at 12.
    if (length > count - position) return;
    // Add reuses the field with a repeated number, so a later entry with that number replaces the
    // earlier value instead of adding a second field.
    Add(number).SetBytes(bytes + position, length);
    position += length;
  }
}
