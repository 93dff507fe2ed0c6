#include "settings/secure_zero.h"

#include <atomic>

void QORSecureZero(void* memory, std::size_t count) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(memory);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = 0;
  // Keeps later code from being moved ahead of the stores.
  std::atomic_signal_fence(std::memory_order_seq_cst);
}
