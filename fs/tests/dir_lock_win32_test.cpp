// Locks on directories on Windows: a lock file in the state folder stands for
// the directory, and a byte-range lock on it excludes other handles, in this
// process as in any other.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "fs/dir_handle.h"
#include "fs/dir_lock.h"
#include "fs/tests/temp_tree.h"

namespace {

using Access = QORDirLock::Access;
using Outcome = QORDirLock::Outcome;

// The state folder inside the test's own directory for the life of the test.
class DirLockWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.MakeDir("state");
    temp_.MakeDir("mirror");
    temp_.MakeDir("other");
    const std::u16string state = temp_.Wide("state");
    ASSERT_TRUE(
        SetEnvironmentVariableW(L"LOCALAPPDATA", reinterpret_cast<const wchar_t*>(state.c_str())));
  }
  void TearDown() override { SetEnvironmentVariableW(L"LOCALAPPDATA", saved_.c_str()); }

  qor_test::TempDir temp_;

 private:
  std::wstring saved_ = [] {
    wchar_t value[32768] = {};
    GetEnvironmentVariableW(L"LOCALAPPDATA", value, 32768);
    return std::wstring(value);
  }();
};

TEST_F(DirLockWindows, WritersExcludeEveryoneReadersOnlyWriters) {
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
    QORDirHandle first;
    QORDirHandle second;
    ASSERT_TRUE(first.Open(temp_.Wide("mirror")));
    ASSERT_TRUE(second.Open(temp_.Wide("mirror")));  // another handle, the same directory
    QORDirLock held;
    ASSERT_EQ(held.Take(first, c.First), Outcome::Taken);
    QORDirLock lock;
    EXPECT_EQ(lock.Take(second, c.Second), c.Expected);
    EXPECT_EQ(lock.Holder(), 0u);  // not to be known here
    // Another directory is another lock.
    QORDirHandle other;
    ASSERT_TRUE(other.Open(temp_.Wide("other")));
    QORDirLock otherLock;
    EXPECT_EQ(otherLock.Take(other, Access::Exclusive), Outcome::Taken);
  }
  // Released with the objects: nobody holds it any more.
  QORDirHandle handle;
  ASSERT_TRUE(handle.Open(temp_.Wide("mirror")));
  QORDirLock lock;
  EXPECT_EQ(lock.Take(handle, Access::Exclusive), Outcome::Taken);
  lock.Release();
  QORDirLock again;
  EXPECT_EQ(again.Take(handle, Access::Exclusive), Outcome::Taken);
  // The lock files live in the state folder, nowhere near the directory.
  EXPECT_TRUE(temp_.Exists("state/QOR Mirror/locks"));
}

TEST_F(DirLockWindows, NothingIsHeldWithoutAStateFolderOrADirectory) {
  QORDirHandle handle;
  QORDirLock lock;
  EXPECT_EQ(lock.Take(handle, Access::Exclusive), Outcome::Unavailable);  // no directory
  ASSERT_TRUE(handle.Open(temp_.Wide("mirror")));
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", L"relative\\folder"));
  EXPECT_EQ(lock.Take(handle, Access::Exclusive), Outcome::Unavailable);
}

}  // namespace
