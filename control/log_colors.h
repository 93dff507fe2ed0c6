// Row colours of the log, chosen by the colour index every log line carries.
#pragma once

#include <array>
#include <cstdint>

// 0x00BBGGRR, as the log store keeps them.
inline constexpr std::array<std::int32_t, 8> kQORLogColors = {
    0xFFFFFF,  // LogWhite: the blank line after a job's status line
    0x80FF80,  // LogGreen: files copied, refusals of the directory check
    0x80E0E0,  // LogKhaki: files deleted
    0xFF80FF,  // LogPink: directories created or deleted
    0x80FFFF,  // LogYellow: findings of presence and size
    0x8080FF,  // LogRed: errors
    0xC0C0C0,  // LogGrey: job status
    0x80C0FF,  // LogOrange: findings of content
};
inline constexpr std::int32_t kQORLogWhite = 0xFFFFFF;

// The colour of an index; anything outside 0 to 7, negative included, is white.
constexpr std::int32_t QORLogColor(std::int32_t index) {
  const auto slot = static_cast<std::uint32_t>(index);
  return slot < kQORLogColors.size() ? kQORLogColors[slot] : kQORLogWhite;
}
