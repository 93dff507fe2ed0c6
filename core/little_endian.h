// Explicit little-endian byte order for serialised values, whatever the host's.
#pragma once

#include <cstdint>

namespace qor::little_endian {

// Byte i holds bits 8i to 8i+7, so 0x11223344 is stored as 44 33 22 11.
inline void Store32(std::uint8_t* destination, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) destination[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void Store64(std::uint8_t* destination, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) destination[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t Load32(const std::uint8_t* source) {
  std::uint32_t value = 0;
  // Reading starts at the last byte and shifts each earlier byte in below it, which rebuilds the
  // value Store32 wrote.
  for (int i = 3; i >= 0; --i) value = (value << 8) | source[i];
  return value;
}

inline std::uint64_t Load64(const std::uint8_t* source) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | source[i];
  return value;
}

}  // namespace qor::little_endian
