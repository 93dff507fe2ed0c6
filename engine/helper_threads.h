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
