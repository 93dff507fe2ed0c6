// How many threads a pass starts beside the worker to read or copy ahead.
#pragma once

#include <algorithm>
#include <thread>

// One core stays with the worker (which helps with small files while it
// waits) and the window; at least one helper, at most three: more streams
// only crowd the disk and the directories' locks.
inline int QORHelperThreads() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 1, 1, 3);
}

// Where the scans had several calls in flight (many on a network mount, where
// each call waits for the server, not for a core or a disk; two on a local
// disk with a second core), as many streams as they had, up to 16 (each
// holds its own buffers); otherwise as above.
inline int QORHelperThreads(int scanCallsInFlight) {
  return scanCallsInFlight > 1 ? std::min(scanCallsInFlight, 16) : QORHelperThreads();
}
