// Times the engine's snapshot of one directory tree: ScanTree (enumeration, one
// item per entry, sort) in a thread of its own while this thread consumes the
// current-item reports as the window does, then SortItems alone once more on
// the same items.
//
//   qor_scan_sort ROOT [CASE]
//
// CASE is 0 or 1 (default 1). Prints the entry count and the wall-clock and
// thread CPU seconds of each step.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <thread>

#include "core/channel.h"
#include "core/tagged_record.h"
#include "engine/dir_tree.h"
#include "engine/protocol.h"
#include "engine/scan.h"
#include "fs/path.h"
#include "platform/name_conversion.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock and CPU time of one step on the calling thread. CPU time is not
// inflated by other programs that share the machine.
class StepTimer {
 public:
  StepTimer() : wall_start_(Clock::now()), cpu_start_(ThreadCpuSeconds()) {}

  double WallSeconds() const {
    return std::chrono::duration<double>(Clock::now() - wall_start_).count();
  }
  double CpuSeconds() const { return ThreadCpuSeconds() - cpu_start_; }

 private:
  static double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
  }

  Clock::time_point wall_start_;
  double cpu_start_;
};

// Takes, reads and consumes one report; false when none was waiting.
bool ConsumeOne(QORChannel& reports, std::uint64_t& consumed) {
  QORChannelData* const message = reports.Take();
  if (message == nullptr) return false;
  QOROptTiny record;
  record.LoadFrom(message->Data.get(), message->Length);
  if (const QOROptTinyItem* const text = record.Find(0)) consumed += text->GetWideString().size();
  reports.MarkConsumed(message);
  return true;
}

bool ParseCase(int argc, char** argv, bool* caseSensitive) {
  if (argc == 2) {
    *caseSensitive = true;
    return true;
  }
  if (argc != 3) return false;
  const std::string_view value(argv[2]);
  *caseSensitive = value == "1";
  return value == "0" || value == "1";
}

}  // namespace

int main(int argc, char** argv) {
  bool caseSensitive = true;
  if (!ParseCase(argc, argv, &caseSensitive)) {
    std::fprintf(stderr, "usage: %s ROOT [CASE(0|1)]\n", argc > 0 ? argv[0] : "qor_scan_sort");
    return 2;
  }
  const std::u16string root = QORAddBackslash(QORFromNativeName(argv[1]));

  QORChannel reports;
  const std::atomic<std::uint8_t> cancelRequested{0};
  QORReporter reporter(reports, cancelRequested);
  QORDirTree tree;
  std::atomic<bool> scanned{false};
  double scanSeconds = 0;
  double scanCpuSeconds = 0;
  bool rootUnlistable = false;

  std::thread scanner([&] {
    const StepTimer timer;
    rootUnlistable =
        ScanTree(root, tree, /*rootRequired=*/true, caseSensitive, reporter).RootUnlistable;
    scanCpuSeconds = timer.CpuSeconds();
    scanSeconds = timer.WallSeconds();
    scanned.store(true, std::memory_order_release);
  });
  std::uint64_t consumed = 0;
  while (!scanned.load(std::memory_order_acquire)) {
    if (!ConsumeOne(reports, consumed)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  scanner.join();
  while (ConsumeOne(reports, consumed)) {
  }

  const StepTimer sortTimer;
  tree.SortItems(caseSensitive);
  const double sortCpuSeconds = sortTimer.CpuSeconds();
  const double sortSeconds = sortTimer.WallSeconds();

  std::printf(
      "entries %d\nscan_and_sort_seconds %.6f\nscan_and_sort_cpu_seconds %.6f\n"
      "sort_seconds %.6f\nsort_cpu_seconds %.6f\n",
      tree.ItemCount, scanSeconds, scanCpuSeconds, sortSeconds, sortCpuSeconds);
  return rootUnlistable ? 1 : 0;
}
