// Stop signals, in a child process each, since the last one ends it: one stop
// sent twice at once (as timeout sends it) is one stop; a signal a second or
// more later ends the process at once; a signal ignored from the start stays
// ignored.
#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Exit codes of the child when something is not as it should be.
constexpr int kStopBeforeAnySignal = 10;
constexpr int kNoStopAfterTheFirst = 11;
constexpr int kAliveAfterTheLast = 12;
constexpr int kStopFromAnIgnoredSignal = 13;

void Sleep(long milliseconds) {
  timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1'000'000};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

TEST(StopSignals, TheSameStopSentTwiceIsOneAndALaterSignalEndsTheProcess) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      QORInstallStopSignals();
      if (QORStopRequested()) _exit(kStopBeforeAnySignal);
      raise(signal);
      raise(signal);  // the copy sent to the process group
      if (!QORStopRequested()) _exit(kNoStopAfterTheFirst);
      Sleep(1100);
      raise(SIGTERM);  // someone asks again: now at once
      _exit(kAliveAfterTheLast);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
  }
}

TEST(StopSignals, ASignalIgnoredFromTheStartStaysIgnored) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGHUP, SIG_IGN);  // as nohup starts a program
    QORInstallStopSignals();
    raise(SIGHUP);
    _exit(QORStopRequested() ? kStopFromAnIgnoredSignal : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
