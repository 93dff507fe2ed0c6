// One run per mirror at a time, across processes: while a run writes to a
// mirror, a second run onto that mirror, a run that reads it, and a run whose
// master it is are refused before they touch anything, with the holder's
// process id; a run that is killed leaves nothing behind that refuses the next.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/test_hooks.h"
#include "engine/tests/master_mirror_test.h"
#include "engine/tests/worker_harness.h"

namespace {

namespace fs = std::filesystem;
using qor_test::LogLines;
using qor_test::Report;
using qor_test::Utf8;

// An append mirror run in a child process that stops, holding its roots, just
// before its first copy, until it is killed (at the latest with the object).
class HoldingRun {
 public:
  explicit HoldingRun(const QORJobRequest& request) {
    int there[2];
    if (pipe(there) != 0) ADD_FAILURE() << "pipe";
    pid_ = fork();
    if (pid_ == 0) {
      close(there[0]);
      QORSetTestHook([&](QORTestStep step, std::u16string_view) {
        if (step != QORTestStep::MirrorFileCreation) return;
        if (write(there[1], "h", 1) != 1) _exit(3);
        for (;;) pause();
      });
      qor_test::WorkerHarness().Run(JobMirrorAppend, request);
      _exit(0);
    }
    close(there[1]);
    char byte = 0;
    there_ = read(there[0], &byte, 1) == 1;
    close(there[0]);
  }
  ~HoldingRun() { Kill(); }
  HoldingRun(const HoldingRun&) = delete;
  HoldingRun& operator=(const HoldingRun&) = delete;

  bool There() const { return there_; }
  pid_t Pid() const { return pid_; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool there_ = false;
};

using RunLockTest = qor_test::MasterMirrorTest;

TEST_F(RunLockTest, ASecondRunIsRefusedBeforeItTouchesAnything) {
  qor_test::WriteFile(master_ / "f", "master");
  qor_test::WriteFile(mirror_ / "stale", "stale");
  const fs::path other = temp_ / "other";
  qor_test::WriteFile(other / "x", "other");
  HoldingRun holder(Request());
  ASSERT_TRUE(holder.There()) << "the run ended before its first copy";
  const std::string process = " (process " + std::to_string(holder.Pid()) + ") - ";
  const std::string mirrorInUse = "5|Mirror directory is in use by another run" + process;
  const std::string masterInUse = "5|Master directory is in use by another run" + process;

  const struct {
    JobType Job;
    QORJobRequest Request;
    std::string Refusal;
    const char* End;
  } kCases[] = {
      {JobMirrorFull, Request(), mirrorInUse + R(""), "6|Mirror (full) finished"},
      {JobMirrorAppend, Request(), mirrorInUse + R(""), "6|Mirror (append) finished"},
      {JobCompare, Request(), mirrorInUse + R(""), "6|Compare finished"},
      // The run's mirror as another run's master, with that run's mirror the other way.
      {JobMirrorFull,
       {.MasterDir = qor_test::RootOf(mirror_),
        .MirrorDir = qor_test::RootOf(other),
        .CompareType = CompareSize,
        .CaseSensitive = true,
        .DosTime = false,
        .Exclusions = {},
        .MaxDelete = {},
        .Keep = {},
        .Verify = false,
        .AskBeforeDeleting = {}},
       masterInUse + R(""),
       "6|Mirror (full) finished"},
  };
  qor_test::WorkerHarness worker;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Refusal + " " + c.End);
    const std::vector<Report> reports = worker.Run(c.Job, c.Request);
    EXPECT_EQ(LogLines(reports), (std::vector<std::string>{c.Refusal, c.End, "0|"}));
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                            [](const Report& report) { return report.Refusal; }),
              1);
  }
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "stale"), "stale");
  EXPECT_EQ(qor_test::EntryNames(other), std::vector<std::string>{"x"});

  // A run that reads the same master is no obstacle.
  EXPECT_EQ(LogLines(worker.Run(JobMirrorFull, Request(CompareSize, other))),
            (std::vector<std::string>{"2|File is deleted - " + Utf8(qor_test::RootOf(other)) + "x",
                                      "1|File is copied - " + Utf8(qor_test::RootOf(other)) + "f",
                                      "6|Mirror (full) finished", "0|"}));

  // Killed, the holder leaves the mirror free.
  holder.Kill();
  EXPECT_EQ(
      LogLines(worker.Run(JobMirrorFull, Request())),
      (std::vector<std::string>{"2|File is deleted - " + R("stale"), "1|File is copied - " + R("f"),
                                "6|Mirror (full) finished", "0|"}));
}

}  // namespace
