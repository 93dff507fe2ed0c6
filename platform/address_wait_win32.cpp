#include <windows.h>

#include "platform/address_wait.h"

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the word is waited on at its own address");

void QORWaitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  // WaitOnAddress may return without a change (or a wake meant for another
  // value): look again each time.
  while (word.load(std::memory_order_acquire) == seen) {
    WaitOnAddress(const_cast<std::atomic<std::uint32_t>*>(&word), &seen, sizeof seen, INFINITE);
  }
}

void QORWakeAll(std::atomic<std::uint32_t>& word) { WakeByAddressAll(&word); }
