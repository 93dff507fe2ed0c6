// Times the engine's snapshot of one directory tree: ScanTree (enumeration, one
// item per entry, sort) in a thread of its own while this thread consumes the
// current-item reports as the window does, then SortItems alone once more on
// the same items.
//
//   qor_scan_sort ROOT [CASE]
//   qor_scan_sort --simulate ENTRIES [CASE]
//
// CASE is 0 or 1 (default 1). Prints the entry count and the wall-clock and
// thread CPU seconds of each step. With --simulate, no tree is read: a
// snapshot of ENTRIES items in directories of 1,000, named as the benchmark
// names its files, is built in memory and sorted, and the memory it took at
// its peak is printed too.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "core/channel.h"
#include "core/tagged_record.h"
#include "engine/dir_tree.h"
#include "engine/exclusions.h"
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
  StepTimer() : wallStart_(Clock::now()), cpuStart_(ThreadCpuSeconds()) {}

  double WallSeconds() const {
    return std::chrono::duration<double>(Clock::now() - wallStart_).count();
  }
  double CpuSeconds() const { return ThreadCpuSeconds() - cpuStart_; }

 private:
  static double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
  }

  Clock::time_point wallStart_;
  double cpuStart_;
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

bool ParseCase(int argc, char** argv, int first, bool* caseSensitive) {
  if (argc == first + 1) {
    *caseSensitive = true;
    return true;
  }
  if (argc != first + 2) return false;
  const std::string_view value(argv[first + 1]);
  *caseSensitive = value == "1";
  return value == "0" || value == "1";
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when unknown.
long StatusKib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}

// The words and extensions the benchmark's trees are named with (bench/trees.py).
const char16_t* const kWords[] = {u"report",
                                  u"Report",
                                  u"data",
                                  u"DATA",
                                  u"image",
                                  u"notes",
                                  u"\u00dcbersicht",
                                  u"r\u00e9sum\u00e9",
                                  u"a\u00f1o",
                                  u"\u65e5\u672c\u8a9e",
                                  u"\u03a9mega",
                                  u"zeta",
                                  u"Alpha",
                                  u"beta",
                                  u"IMG",
                                  u"scan",
                                  u"draft",
                                  u"final",
                                  u"copy of",
                                  u"v2",
                                  u"backup",
                                  u"Archive",
                                  u"m\u00fasica",
                                  u"Stra\u00dfe",
                                  u"na\u00efve",
                                  u"index",
                                  u"log",
                                  u"tmp"};
const char16_t* const kExtensions[] = {u".txt", u".TXT", u".dat", u".jpg",    u".c",
                                       u".h",   u".md",  u"",     u".tar.gz", u".json"};

std::u16string Numbered(std::mt19937& random, unsigned index, bool extension) {
  std::u16string name = kWords[random() % std::size(kWords)];
  name += u' ';
  const std::string digits = std::to_string(100000 + index).substr(1);
  name.append(digits.begin(), digits.end());
  if (extension) name += kExtensions[random() % std::size(kExtensions)];
  return name;
}

// A snapshot built in memory: directories of 1,000 entries (the directory and
// 999 files), sorted as a scan sorts it.
int Simulate(long entries, bool caseSensitive) {
  QORDirTree tree;
  {
    // The collator and the first blocks are part of every job's fixed cost.
    tree.AppendItem(kQORNoParent, u"warm-up");
    tree.SortItems(caseSensitive);
    tree.ClearTree();
  }
  const long baselineKib = StatusKib("VmRSS");
  std::mt19937 random(2);
  const StepTimer buildTimer;
  for (long made = 0; made < entries;) {
    QORDirTreeItem& directory =
        tree.AppendItem(kQORNoParent, Numbered(random, static_cast<unsigned>(made / 1000), false));
    directory.Attributes = 0x10;
    const auto parent = static_cast<std::uint32_t>(tree.ItemCount - 1);
    ++made;
    for (unsigned f = 0; f < 999 && made < entries; ++f, ++made) {
      QORDirTreeItem& file = tree.AppendItem(parent, Numbered(random, f, true));
      file.FileSize = random() % 8192;
      file.StoredTime = 133'000'000'000'000'000ull + random();
    }
  }
  const double buildCpuSeconds = buildTimer.CpuSeconds();
  const StepTimer sortTimer;
  tree.SortItems(caseSensitive);
  const double sortCpuSeconds = sortTimer.CpuSeconds();
  const double sortSeconds = sortTimer.WallSeconds();
  const long peakKib = StatusKib("VmHWM");
  std::printf(
      "simulated_entries %d\nsimulated_build_cpu_seconds %.6f\nsimulated_sort_cpu_seconds %.6f\n"
      "simulated_sort_seconds %.6f\nsimulated_held_bytes %zu\nsimulated_peak_bytes %ld\n",
      tree.ItemCount, buildCpuSeconds, sortCpuSeconds, sortSeconds, tree.MemoryHeld(),
      (peakKib - baselineKib) * 1024L);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool caseSensitive = true;
  const bool simulate = argc >= 3 && std::string_view(argv[1]) == "--simulate";
  const int first = simulate ? 2 : 1;
  if (argc < first + 1 || !ParseCase(argc, argv, first, &caseSensitive)) {
    std::fprintf(stderr, "usage: %s ROOT [CASE(0|1)]\n       %s --simulate ENTRIES [CASE(0|1)]\n",
                 argc > 0 ? argv[0] : "qor_scan_sort", argc > 0 ? argv[0] : "qor_scan_sort");
    return 2;
  }
  if (simulate) {
    const long entries = std::atol(argv[2]);
    if (entries <= 0 || entries >= 0x7FFFFFFF) return 2;
    return Simulate(entries, caseSensitive);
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
        ScanTree(root, tree, /*rootRequired=*/true, caseSensitive, QORExclusions(), reporter)
            .RootUnlistable;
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
