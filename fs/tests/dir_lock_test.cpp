// Locks on directories between processes: who may hold a directory with whom,
// who holds it, and that a killed holder leaves nothing behind.
#include "fs/dir_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "fs/dir_handle.h"
#include "fs/tests/temp_tree.h"

namespace {

using Access = QORDirLock::Access;
using Outcome = QORDirLock::Outcome;
using qor_test::TempDir;

// A child process that holds a lock on a directory until it is told to let go
// (or is killed). prepare runs in the child before it opens the directory.
class Holder {
 public:
  template <typename Prepare>
  Holder(const std::u16string& directory, Access access, Prepare prepare) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) ADD_FAILURE() << "pipe";
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      prepare();
      QORDirHandle handle;
      QORDirLock lock;
      const char taken =
          handle.Open(directory) && lock.Take(handle, access) == Outcome::Taken ? 't' : 'f';
      if (write(ready[1], &taken, 1) != 1) _exit(3);
      char byte;
      (void)!read(release[0], &byte, 1);  // until the parent lets go or ends
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char taken = 0;
    taken_ = read(ready[0], &taken, 1) == 1 && taken == 't';
    close(ready[0]);
  }
  ~Holder() {
    close(release_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool Taken() const { return taken_; }
  pid_t Pid() const { return pid_; }
  void Kill() const {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool taken_ = false;
};

class DirLock : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.MakeDir("mirror");
    temp_.MakeDir("state");
    // Lock files, where one is needed, go to a state folder of the test's own.
    setenv("XDG_STATE_HOME", temp_.Native("state").c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_STATE_HOME"); }

  TempDir temp_;
};

TEST_F(DirLock, WritersExcludeEveryoneReadersOnlyWriters) {
  const struct {
    Access First;
    Access Second;
    Outcome Expected;
  } kCases[] = {
      {Access::Exclusive, Access::Exclusive, Outcome::InUse},
      {Access::Exclusive, Access::Shared, Outcome::InUse},
      {Access::Shared, Access::Exclusive, Outcome::InUse},
      {Access::Shared, Access::Shared, Outcome::Taken},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.First) << static_cast<int>(c.Second));
    const Holder holder(temp_.Wide("mirror"), c.First, [] {});
    ASSERT_TRUE(holder.Taken());
    QORDirHandle handle;
    ASSERT_TRUE(handle.Open(temp_.Wide("mirror")));
    QORDirLock lock;
    EXPECT_EQ(lock.Take(handle, c.Second), c.Expected);
    if (c.Expected == Outcome::InUse) {
      EXPECT_EQ(lock.Holder(), static_cast<std::uint32_t>(holder.Pid()));
    }
  }
  // Nobody holds it any more.
  QORDirHandle handle;
  ASSERT_TRUE(handle.Open(temp_.Wide("mirror")));
  QORDirLock lock;
  EXPECT_EQ(lock.Take(handle, Access::Exclusive), Outcome::Taken);
}

TEST_F(DirLock, AKilledHolderLeavesNothingBehind) {
  const Holder holder(temp_.Wide("mirror"), Access::Exclusive, [] {});
  ASSERT_TRUE(holder.Taken());
  holder.Kill();
  QORDirHandle handle;
  ASSERT_TRUE(handle.Open(temp_.Wide("mirror")));
  QORDirLock lock;
  EXPECT_EQ(lock.Take(handle, Access::Exclusive), Outcome::Taken);
  lock.Release();
  EXPECT_EQ(lock.Take(handle, Access::Shared), Outcome::Taken);
}

// A directory its owner may not read cannot be locked itself: a lock file in
// the state folder, named after the directory, stands for it, between runs
// of that user. Root reads everything: the runs are nobody's.
TEST_F(DirLock, ADirectoryThatCannotBeOpenedIsLockedThroughALockFile) {
  ASSERT_EQ(chown(temp_.Native("mirror").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(temp_.Native("state").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(temp_.Native("mirror").c_str(), 0300), 0);
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  const auto becomeNobody = [] {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(4);
  };
  const Holder holder(temp_.Wide("mirror"), Access::Exclusive, becomeNobody);
  ASSERT_TRUE(holder.Taken());
  const std::u16string mirror = temp_.Wide("mirror");
  const int refused = qor_test::RunUnprivileged([&] {
    QORDirHandle handle;
    QORDirLock lock;
    if (!handle.Open(mirror)) return 1;
    if (lock.Take(handle, Access::Shared) != Outcome::InUse) return 2;
    return lock.Holder() == static_cast<std::uint32_t>(holder.Pid()) ? 0 : 3;
  });
  EXPECT_EQ(refused, 0);
  struct stat mirrorStatus {};
  ASSERT_EQ(stat(temp_.Native("mirror").c_str(), &mirrorStatus), 0);
  const std::string lockFile = temp_.Native("state") + "/qormirror/locks/" +
                               std::to_string(mirrorStatus.st_dev) + "-" +
                               std::to_string(mirrorStatus.st_ino) + ".lock";
  EXPECT_TRUE(qor_test::Exists(lockFile)) << lockFile;
}

}  // namespace
