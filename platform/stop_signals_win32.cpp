// Ctrl+C, Ctrl+Break, a closed console window, a log-off or a shutdown ask
// the program to stop as the Cancel button does. The handler (run by the
// system on a thread of its own) only notes them; the report loop serves the
// request. One within a second of the first is the same stop; one a second or
// more after it is left to the system's default handler, which ends the
// process at once.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/stop_signals.h"

namespace {

constexpr std::int64_t kNoStop = -1;
constexpr std::int64_t kSameStopMilliseconds = 1000;

std::atomic<std::int64_t> firstStop{kNoStop};

BOOL WINAPI OnStopEvent(DWORD) {
  const auto now = static_cast<std::int64_t>(GetTickCount64());
  std::int64_t first = kNoStop;
  if (firstStop.compare_exchange_strong(first, now, std::memory_order_relaxed)) return TRUE;
  return now - first < kSameStopMilliseconds ? TRUE : FALSE;
}

}  // namespace

// A process started with Ctrl+C ignored (a background job) keeps ignoring it:
// the system passes that on to it, and this handler is then not called.
void QORInstallStopSignals() { SetConsoleCtrlHandler(OnStopEvent, TRUE); }

bool QORStopRequested() { return firstStop.load(std::memory_order_relaxed) != kNoStop; }
