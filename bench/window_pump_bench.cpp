// How the main window keeps up with the worker: the real form in its real
// report loop, on the offscreen platform.
//
//   qor_window_bench [LINES]
//
// 1. Burst: a producer thread posts LINES log-line reports (default 100,000)
//    as fast as it can, as a fast worker does; the window absorbs them.
// 2. Copy pattern: per item a current-item report, a log line and a progress
//    report, LINES items.
//    For both: the time until every line is in the view, the number of view
//    refreshes, and how often the window processed its events meanwhile
//    (the longest gap between two turns must stay under 0.1 s).
// 3. A million lines: AddLogLine per line, then one refresh and one paint of
//    the view, then the same for a thousand lines more.
// 4. Idle: the CPU time of the polling loops (window and worker) over 3 s.
#include <QCoreApplication>
#include <QPixmap>
#include <QTableView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/window_bench_support.h"
#include "control/tests/job_controller_test_access.h"
#include "core/channel.h"
#include "core/tagged_record.h"
#include "engine/protocol.h"
#include "platform/name_conversion.h"
#include "window/application.h"
#include "window/tests/zb_mirror_test_access.h"
#include "window/zb_mirror.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Records the times at which the window processes its posted events: it posts
// itself one event per turn.
class TurnRecorder final : public QObject {
 public:
  TurnRecorder() { Post(); }
  const std::vector<Clock::time_point>& Turns() const { return turns_; }
  void Clear() { turns_.clear(); }

 protected:
  void customEvent(QEvent*) override {
    turns_.push_back(Clock::now());
    Post();
  }

 private:
  void Post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }
  std::vector<Clock::time_point> turns_;
};

struct Report {
  std::int32_t Type;
  std::vector<std::uint8_t> Payload;
};

std::vector<std::uint8_t> Payload(const std::function<void(QOROptTiny&)>& fill) {
  QOROptTiny record;
  fill(record);
  const QORMem bytes = record.SaveToMem();
  return {bytes.Data.get(), bytes.Data.get() + bytes.Length};
}

std::vector<Report> MakeReports(int lines, bool copyPattern) {
  std::vector<Report> reports;
  for (int i = 0; i < lines; ++i) {
    const std::u16string path = u"/home/user/Pictures/2024/holiday/IMG_" +
                                QORFromNativeName(std::to_string(100000 + i)) + u".jpg";
    if (copyPattern) {
      reports.push_back(
          {ReportCurrentItem, Payload([&](QOROptTiny& r) { r.Add(0).SetWideString(path); })});
    }
    reports.push_back({ReportLogLine, Payload([&](QOROptTiny& r) {
                         r.Add(0).SetWideString(u"File is copied - " + path);
                         r.Add(1).SetInt32(LogGreen);
                       })});
    if (copyPattern) {
      reports.push_back({ReportOverallProgress, Payload([&](QOROptTiny& r) {
                           r.Add(0).SetDouble(static_cast<double>(i + 1) / lines);
                         })});
    }
  }
  return reports;
}

struct BurstResult {
  double Seconds = 0;
  std::size_t Refreshes = 0;
  std::size_t Turns = 0;
  double LongestGap = 0;
};

BurstResult Burst(TZB_Mirror& form, int lines, bool copyPattern) {
  TZB_MirrorTestAccess window(form);
  const std::vector<Report> reports = MakeReports(lines, copyPattern);
  std::size_t refreshes = 0;
  QObject::connect(&window.LogModel(), &QAbstractItemModel::rowsInserted, [&] { ++refreshes; });
  BurstResult result;
  QORInsideReportLoop(form, [&] {
    // The worker is idle and never posts, so this thread may stand in for it.
    TurnRecorder turns;
    const Clock::time_point start = Clock::now();
    std::thread producer([&] {
      for (const Report& report : reports) {
        QORJobControllerTestAccess::Reports(window.Controller())
            .Post(report.Type, report.Payload.data(),
                  static_cast<std::int32_t>(report.Payload.size()));
      }
    });
    while (window.LogModel().rowCount() < lines) form.PumpReports();
    result.Seconds = Seconds(Clock::now() - start).count();
    producer.join();
    result.Refreshes = refreshes;
    result.Turns = turns.Turns().size();
    Clock::time_point previous = start;
    for (const Clock::time_point turn : turns.Turns()) {
      result.LongestGap = std::max(result.LongestGap, Seconds(turn - previous).count());
      previous = turn;
    }
  });
  return result;
}

TZB_MirrorStartup BenchStartup(const std::string& dir) {
  return TZB_MirrorStartup{.SettingsFilePath = QORFromNativeName(dir + "/Options.cfg")};
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QORApplication app(argc, argv);
  std::string dir = (std::filesystem::temp_directory_path() / "qor-window-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;

  std::printf("window report pump, %d lines, platform %s\n\n", lines,
              qgetenv("QT_QPA_PLATFORM").constData());
  for (const bool copyPattern : {false, true}) {
    TZB_Mirror form(BenchStartup(dir));
    form.show();
    const BurstResult burst = Burst(form, lines, copyPattern);
    std::printf("%-44s %7.3f s  %8.0f lines/s  %3zu refreshes  %4zu turns  longest gap %5.1f ms\n",
                copyPattern ? "copy pattern (item, line, progress per file)" : "burst of log lines",
                burst.Seconds, lines / burst.Seconds, burst.Refreshes, burst.Turns,
                burst.LongestGap * 1000);
  }

  {
    constexpr int kMillion = 1000000;
    TZB_Mirror form(BenchStartup(dir));
    form.show();
    QORInsideReportLoop(form, [&] {
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < kMillion; ++i) {
        form.AddLogLine(u"Not exist - /srv/archive/2023/reports/quarterly-summary.pdf", LogYellow);
      }
      const Clock::time_point added = Clock::now();
      form.RefreshLogView();
      auto* view = form.findChild<QTableView*>(QStringLiteral("TntListView1"));
      view->viewport()->grab();  // lay out and paint the visible rows
      const Clock::time_point shown = Clock::now();
      // What each later refresh costs at this length: a thousand lines more.
      for (int i = 0; i < 1000; ++i) form.AddLogLine(u"File is copied - /srv/archive/x", LogGreen);
      const Clock::time_point moreAdded = Clock::now();
      form.RefreshLogView();
      view->viewport()->grab();
      const Clock::time_point moreShown = Clock::now();
      std::printf(
          "a million lines: AddLogLine %.2f us per line; first refresh and paint %.1f ms; "
          "a refresh and paint of 1,000 more %.1f ms\n",
          Seconds(added - start).count() * 1e6 / kMillion, Seconds(shown - added).count() * 1000,
          Seconds(moreShown - moreAdded).count() * 1000);
    });
  }

  {
    TZB_Mirror form(BenchStartup(dir));
    form.show();
    QORInsideReportLoop(form, [&] {
      constexpr auto kIdle = std::chrono::seconds(3);
      const double processBefore = QORCpuSeconds(RUSAGE_SELF);
      const double threadBefore = QORCpuSeconds(RUSAGE_THREAD);
      const Clock::time_point start = Clock::now();
      while (Clock::now() - start < kIdle) form.PumpReports();
      const double wall = Seconds(Clock::now() - start).count();
      std::printf("idle: window thread %.2f%% of a core, whole process %.2f%% of a core\n",
                  100 * (QORCpuSeconds(RUSAGE_THREAD) - threadBefore) / wall,
                  100 * (QORCpuSeconds(RUSAGE_SELF) - processBefore) / wall);
    });
  }
  std::filesystem::remove_all(dir);
  return 0;
}
