// What the folder trees cost the window's thread: the real form in its real
// report loop, on the offscreen platform.
//
//   qor_window_tree_bench [SECONDS] [--contents-sized]
//
// 1. Start: the time from the form's construction until both trees and the
//    log have painted once.
// 2. A watched folder: a folder of 300 subfolders is open in both trees while
//    a thread renames one of them 10 times a second for SECONDS (default 10).
//    The window thread's CPU, and the delay of a key posted to the master box
//    every 0.1 s until the box receives it (median and worst).
// 3. The same window idle for as long, for comparison.
//
// --contents-sized sets the trees up the way they used to be (the column
// sized to its contents, the desktop's icon for every row), for comparison.
#include <QApplication>
#include <QComboBox>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QInputDevice>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/window_bench_support.h"
#include "platform/name_conversion.h"
#include "window/application.h"
#include "window/directory_pane.h"
#include "window/tests/zb_mirror_test_access.h"
#include "window/zb_mirror.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kSubfolders = 300;
constexpr auto kChangeInterval = std::chrono::milliseconds(100);
constexpr auto kKeyInterval = std::chrono::milliseconds(100);

void PumpUntil(TZB_Mirror& form, const std::function<bool()>& done) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  while (!done() && Clock::now() < deadline) form.PumpReports();
}

// Notes the first paint of each watched widget.
class PaintWatch final : public QObject {
 public:
  explicit PaintWatch(std::vector<QWidget*> widgets) : widgets_(std::move(widgets)) {
    for (QWidget* widget : widgets_) widget->installEventFilter(this);
  }
  bool AllPainted() const { return painted_ == widgets_.size(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      ++painted_;
    }
    return false;
  }

 private:
  std::vector<QWidget*> widgets_;
  std::size_t painted_ = 0;
};

// The delay of each key posted to the box, from its posting to its arrival.
class KeyWatch final : public QObject {
 public:
  explicit KeyWatch(QWidget& box) { box.installEventFilter(this); }
  void Posted() { posted_.store(Clock::now().time_since_epoch().count()); }
  std::vector<double>& Delays() { return delays_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const Clock::time_point posted{Clock::duration(posted_.load())};
      delays_.push_back(Seconds(Clock::now() - posted).count());
    }
    return false;
  }

 private:
  std::atomic<Clock::rep> posted_{0};
  std::vector<double> delays_;
};

std::vector<QTreeView*> Trees(TZB_Mirror& form) {
  return {form.findChild<QTreeView*>(QStringLiteral("JamShellTreeLeft")),
          form.findChild<QTreeView*>(QStringLiteral("JamShellTreeRight"))};
}

void SizeToContents(TZB_Mirror& form, QFileIconProvider& desktopIcons) {
  for (QTreeView* tree : Trees(form)) {
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  }
  static_cast<QFileSystemModel*>(Trees(form).front()->model())->setIconProvider(&desktopIcons);
}

void MeasureWatchedFolder(TZB_Mirror& form, const std::string& watched, int seconds) {
  TZB_MirrorTestAccess window(form);
  auto* model = static_cast<QFileSystemModel*>(Trees(form).front()->model());
  const QModelIndex folder = model->index(QString::fromStdString(watched));
  window.MasterPane().Reveal(folder);
  window.MirrorPane().Reveal(folder);
  PumpUntil(form, [&] { return model->rowCount(folder) == kSubfolders; });

  QLineEdit& box = *window.MasterPane().HistoryBox().lineEdit();
  box.setFocus();
  KeyWatch keys(box);
  // A key event names its keyboard, which Qt makes on first use: here, not
  // on the typist's thread.
  QInputDevice::primaryKeyboard();
  std::atomic<bool> running{true};
  std::thread changer([&] {
    int turn = 0;
    while (running.load()) {
      const std::string from = watched + "/sub" + std::to_string(turn % kSubfolders);
      std::filesystem::rename(from, from + "-renamed");
      std::filesystem::rename(from + "-renamed", from);
      ++turn;
      std::this_thread::sleep_for(kChangeInterval);
    }
  });
  std::thread typist([&] {
    while (running.load()) {
      keys.Posted();
      QCoreApplication::postEvent(
          &box, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
      std::this_thread::sleep_for(kKeyInterval);
    }
  });
  const double cpuBefore = QORCpuSeconds(RUSAGE_THREAD);
  const Clock::time_point start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(seconds)) form.PumpReports();
  const double wall = Seconds(Clock::now() - start).count();
  const double cpu = QORCpuSeconds(RUSAGE_THREAD) - cpuBefore;
  running.store(false);
  changer.join();
  typist.join();
  PumpUntil(form, [] { return true; });

  std::vector<double>& delays = keys.Delays();
  std::sort(delays.begin(), delays.end());
  const double median = delays.empty() ? 0 : delays[delays.size() / 2];
  const double worst = delays.empty() ? 0 : delays.back();
  std::printf(
      "watched folder of %d subfolders, 10 changes/s: window thread %.1f%% of a core; "
      "%zu keys, delay median %.1f ms, worst %.1f ms\n",
      kSubfolders, 100 * cpu / wall, delays.size(), median * 1000, worst * 1000);
}

void MeasureIdle(TZB_Mirror& form, int seconds) {
  const double cpuBefore = QORCpuSeconds(RUSAGE_THREAD);
  const Clock::time_point start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(seconds)) form.PumpReports();
  std::printf(
      "idle, the same trees open: window thread %.1f%% of a core\n",
      100 * (QORCpuSeconds(RUSAGE_THREAD) - cpuBefore) / Seconds(Clock::now() - start).count());
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  bool contentsSized = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--contents-sized") == 0) {
      contentsSized = true;
    } else {
      seconds = std::max(1, std::atoi(argv[i]));
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QORApplication app(argc, argv);
  std::string dir = (std::filesystem::temp_directory_path() / "qor-tree-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;
  const std::string watched = dir + "/watched";
  for (int i = 0; i < kSubfolders; ++i) {
    std::filesystem::create_directories(watched + "/sub" + std::to_string(i));
  }
  std::printf("folder trees, %s, platform %s, icon theme \"%s\"\n\n",
              contentsSized ? "column sized to contents, desktop icons (as before)"
                            : "as the window builds them",
              qgetenv("QT_QPA_PLATFORM").constData(), QIcon::themeName().toUtf8().constData());
  {
    QFileIconProvider desktopIcons;
    const Clock::time_point start = Clock::now();
    TZB_Mirror form(
        TZB_MirrorStartup{.SettingsFilePath = QORFromNativeName(dir + "/Options.cfg"),
                          .WindowStateFilePath = QORFromNativeName(dir + "/window.conf")});
    if (contentsSized) SizeToContents(form, desktopIcons);
    std::vector<QWidget*> painted;
    for (QTreeView* tree : Trees(form)) painted.push_back(tree->viewport());
    painted.push_back(form.findChild<QWidget*>(QStringLiteral("TntListView1")));
    PaintWatch paints(painted);
    form.show();
    QORInsideReportLoop(form, [&] {
      PumpUntil(form, [&] { return paints.AllPainted(); });
      std::printf("start: first paint of both trees and the log after %.0f ms\n",
                  Seconds(Clock::now() - start).count() * 1000);
      MeasureWatchedFolder(form, watched, seconds);
      MeasureIdle(form, seconds);
    });
  }
  std::filesystem::remove_all(dir);
  return 0;
}
