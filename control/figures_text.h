// How the program writes sizes, counts and durations: one form on the
// terminal and in the window alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// "0 bytes", "1 byte", "999 bytes", "1.00 kB", "12.3 MB", "400 MB": decimal
// units, three significant digits (999.5 kB reads as 1.00 MB, not 1000 kB).
std::string QORByteSizeText(std::uint64_t bytes);
// 1234 as "1,234".
std::string QORCountText(std::int64_t count);
// "0.4 s", "9.9 s", "2 min 05 s", "1 h 02 min" (cut, not rounded).
std::string QORDurationText(std::chrono::steady_clock::duration duration);
