// The generator that draws the key of the settings digest: a chain of
// divisions in 80-bit extended precision whose every bit must come out the
// same at each save and each later load, on every platform.
//
//   x = frac(x / y + y), y += step, until x >= 0.5; the draw is 2x - 1.
//
// Extended is the arithmetic: QORX87Extended where the compiler has the x87's
// long double, QORSoftwareExtended anywhere (the same bits, slower).
#pragma once

#include <cstdint>
#include <vector>

#include "settings/extended_bits.h"

// The value each of 0, 1, ..., 65534 in turn exchanges places with in the
// ring of the successor table, drawn from the generator started at x.
template <typename Extended>
std::vector<std::uint16_t> QORDrawExchangePartners(const QORExtendedBits& startX);
