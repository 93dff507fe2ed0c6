// Waiting for a 32-bit word to change, and waking the threads that wait on
// it: what the helper threads of a job wait with, and nothing else. Like
// std::atomic<T>::wait and notify_all, but on a primitive of the host that
// never loses a wake: WaitOnAddress on Windows (where MinGW's libstdc++
// builds the standard ones on a condition variable that can), the standard
// ones (a futex on Linux) elsewhere.
#pragma once

#include <atomic>
#include <cstdint>

// Returns once word holds another value than seen, read with acquire order;
// at once when it already does. Only a change of the value ends the wait.
void QORWaitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t seen);
// Wakes every thread waiting on word; call it after changing the value.
void QORWakeAll(std::atomic<std::uint32_t>& word);
