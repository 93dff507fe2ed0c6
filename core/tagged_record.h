// Tagged record: an ordered list of numbered byte fields with a fixed
// little-endian serialised form. Job requests, reports and the settings
// payload all travel as tagged records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

class QOROptTiny;

// One field of a record. Owned by its record; created only through Add.
class QOROptTinyItem {
 public:
  QOROptTinyItem(const QOROptTinyItem&) = delete;
  QOROptTinyItem& operator=(const QOROptTinyItem&) = delete;

  // Replaces the value with a copy of count bytes; count <= 0 empties it.
  // Throws std::length_error, changing nothing, when the record would then
  // serialise to more than INT32_MAX bytes (see QOROptTiny).
  void SetBytes(const void* source, std::int32_t count);
  // The same over the text's UTF-16LE code units.
  void SetWideString(std::u16string_view text);
  // floor(Length / 2) UTF-16LE code units; an odd last byte is ignored.
  std::u16string GetWideString() const;
  // Copies min(Length, width) bytes and zero-fills the rest of width.
  void GetFixed(void* destination, std::int32_t width) const;

  // Typed helpers over SetBytes/GetFixed with the record's little-endian encodings.
  void SetInt32(std::int32_t value);
  void SetByte(std::uint8_t value);
  void SetDouble(double value);
  void SetUInt64(std::uint64_t value);
  std::int32_t GetInt32() const;
  std::uint8_t GetByte() const;
  double GetDouble() const;
  std::uint64_t GetUInt64() const;

  QOROptTinyItem* Next = nullptr;
  QOROptTinyItem* Prev = nullptr;
  QOROptTiny* Owner = nullptr;
  std::unique_ptr<std::uint8_t[]> Data;  // null exactly when Length is 0
  std::int32_t Length = 0;
  std::int32_t Number = 0;

 private:
  friend class QOROptTiny;
  QOROptTinyItem(QOROptTiny* owner, std::int32_t number) : Owner(owner), Number(number) {}
};

// Owned byte buffer holding a serialised record on its way to a channel or a file.
struct QORMem {
  QORMem() = default;
  explicit QORMem(std::int32_t length);
  QORMem(QORMem&& other) noexcept
      : Data(std::move(other.Data)), Length(std::exchange(other.Length, 0)) {}
  QORMem& operator=(QORMem&& other) noexcept {
    Data = std::move(other.Data);
    Length = std::exchange(other.Length, 0);
    return *this;
  }

  std::unique_ptr<std::uint8_t[]> Data;  // null when Length < 1
  std::int32_t Length = 0;
};

// The serialised size of a record always fits the signed 32-bit length its
// readers and buffers use: Add and the setters refuse, by throwing
// std::length_error before they change anything, a field that would take it
// past INT32_MAX, as a container refuses to grow past its maximum size.
class QOROptTiny {
 public:
  QOROptTiny() = default;
  ~QOROptTiny();
  QOROptTiny(const QOROptTiny&) = delete;
  QOROptTiny& operator=(const QOROptTiny&) = delete;

  void Clear();
  QOROptTinyItem* Find(std::int32_t number) const;
  QOROptTinyItem& Add(std::int32_t number);
  // Throws std::length_error instead of a size past INT32_MAX, which only
  // writing a field's Length directly can give.
  std::int32_t GetSize() const;
  // Writes GetSize() bytes: per field the low byte of Number, Length (LE), the value.
  void SaveTo(std::uint8_t* destination) const;
  QORMem SaveToMem() const;
  // Clear, then parse; stops silently at the first malformed entry, keeping what came before.
  void LoadFrom(const std::uint8_t* bytes, std::int32_t count);

  QOROptTinyItem* First = nullptr;
  QOROptTinyItem* Last = nullptr;

 private:
  friend class QOROptTinyItem;
  // Throws std::length_error when growth more bytes would take the serialised
  // size past INT32_MAX.
  void RequireRoom(std::int64_t growth) const;
  std::int64_t SerialisedSize() const;
};
