// The worker thread: takes job requests one at a time from the request channel,
// runs each job to its end and reports on the report channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

class QORChannel;

class ZB_Thread {
 public:
  // Created suspended: nothing runs until Resume.
  ZB_Thread(QORChannel& requestChannel, QORChannel& reportChannel);
  // Joins the thread. Call only after Alive has dropped to 0 (or before Resume).
  ~ZB_Thread();
  ZB_Thread(const ZB_Thread&) = delete;
  ZB_Thread& operator=(const ZB_Thread&) = delete;

  void Resume();

  // Shared with the window thread; no locks.
  std::atomic<std::uint8_t> Alive{1};
  std::atomic<std::uint8_t> KeepRunning{1};
  std::atomic<std::uint8_t> CancelRequested{0};

 private:
  struct State;  // snapshots, roots, options: the job state kept between requests
  void Execute();

  QORChannel& RequestChannel;
  QORChannel& ReportChannel;
  std::unique_ptr<State> state_;
  std::thread thread_;
};
