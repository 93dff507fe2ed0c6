#include <signal.h>

#include <atomic>

#include "window/stop_signals.h"

namespace {

std::atomic<int> stop_signals{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free count");

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls here.
extern "C" void OnStopSignal(int number) {
  if (stop_signals.fetch_add(1, std::memory_order_relaxed) == 0) return;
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

int QORStopSignalCount() { return stop_signals.load(std::memory_order_relaxed); }
