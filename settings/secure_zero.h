// Overwriting key material before its memory is released.
#pragma once

#include <cstddef>

// Writes zeros over count bytes through volatile stores, which the compiler
// must keep even when the memory is freed right afterwards.
void QORSecureZero(void* memory, std::size_t count);
