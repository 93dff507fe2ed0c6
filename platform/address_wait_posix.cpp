/*
 * Forwards to std::atomic's wait and notify_all; wait itself re-checks after each wake.
 */
#include "platform/address_wait.h"

void QORWaitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  word.wait(seen, std::memory_order_acquire);
}

void QORWakeAll(std::atomic<std::uint32_t>& word) { word.notify_all(); }
