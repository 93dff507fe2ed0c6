#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include "platform/stop_signals.h"

namespace {

constexpr std::int64_t kNoStop = -1;
constexpr std::int64_t kSameStopNanoseconds = 1'000'000'000;

// The monotonic time of the first stop signal, in nanoseconds; kNoStop before it.
std::atomic<std::int64_t> first_stop{kNoStop};
static_assert(std::atomic<std::int64_t>::is_always_lock_free,
              "the signal handler needs a lock-free time");

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Only async-signal-safe calls here.
extern "C" void OnStopSignal(int number) {
  const std::int64_t now = MonotonicNanoseconds();
  std::int64_t first = kNoStop;
  if (first_stop.compare_exchange_strong(first, now, std::memory_order_relaxed)) return;
  if (now - first < kSameStopNanoseconds) return;  // the same stop, sent again
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(number, &defaultAction, nullptr);
  raise(number);  // delivered with the default action once the handler returns
}

}  // namespace

void QORInstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int number : kStopSignals) sigaddset(&action.sa_mask, number);
  action.sa_flags = SA_RESTART;
  for (const int number : kStopSignals) {
    // A signal ignored by whoever started the program stays ignored: nohup
    // ignores SIGHUP, a shell ignores SIGINT for its background jobs.
    struct sigaction inherited {};
    if (sigaction(number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(number, &action, nullptr);
  }
}

bool QORStopRequested() { return first_stop.load(std::memory_order_relaxed) != kNoStop; }
