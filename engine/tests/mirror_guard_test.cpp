/*
 * Tests QORMirrorGuard::CheckParents, which judges only the directories above a relative name
 * below the mirror root. It gives Real when each of them is a directory, Incomplete when one is
 * missing or is a plain file, and ThroughLink when one is a symbolic link. Each guard works over
 * the fixture's mirror/a/b, mirror/file and outside/x. NoteDirectory records a directory the
 * caller made, so later checks take it as real without looking at the disk.
 */
#include "engine/mirror_guard.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/tests/worker_harness.h"
#include "fs/tests/test_paths.h"

namespace {

using Parents = QORMirrorGuard::Parents;
using qor_test::Separated;

class MirrorGuardTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(temp_ / "mirror/a/b");
    std::filesystem::create_directories(temp_ / "outside/x");
    qor_test::WriteFile(temp_ / "mirror/file", "f");
  }

  qor_test::TempDir temp_;
};

TEST_F(MirrorGuardTest, RealDirectoriesAndWhatIsMissing) {
  QORMirrorGuard guard(qor_test::RootOf(temp_ / "mirror"));
  // A single name has no parents to check, so it is Real even though mirror/top does not exist.
  EXPECT_EQ(guard.CheckParents(u"top"), Parents::Real);
  EXPECT_EQ(guard.CheckParents(Separated(u"a/b/c")), Parents::Real);
  // Only the parents count: d is missing, but a/b is real.
  EXPECT_EQ(guard.CheckParents(Separated(u"a/b/d")), Parents::Real);
  EXPECT_EQ(guard.CheckParents(Separated(u"missing/x/y")), Parents::Incomplete);
  // A plain file where a parent should be is judged like a missing one.
  EXPECT_EQ(guard.CheckParents(Separated(u"file/x")), Parents::Incomplete);
}

TEST_F(MirrorGuardTest, RefusesAnyWayThroughALink) {
  QOR_SKIP_WITHOUT_LINKS();
  qor_test::MakeLink(temp_ / "outside", temp_ / "mirror/link");
  qor_test::MakeLink(temp_ / "outside", temp_ / "mirror/a/inner");
  QORMirrorGuard guard(qor_test::RootOf(temp_ / "mirror"));
  EXPECT_EQ(guard.CheckParents(Separated(u"a/b/c")), Parents::Real);
  EXPECT_EQ(guard.CheckParents(Separated(u"link/x/y")), Parents::ThroughLink);
  // A link one level down is caught just as one at the top is.
  EXPECT_EQ(guard.CheckParents(Separated(u"a/inner/y")), Parents::ThroughLink);
  // A link is itself the entry: what acts on it acts on the link alone.
  EXPECT_EQ(guard.CheckParents(u"link"), Parents::Real);
}

TEST_F(MirrorGuardTest, TheRootMayBeALink) {
  QOR_SKIP_WITHOUT_LINKS();
  qor_test::MakeLink(temp_ / "outside", temp_ / "mirror/link");
  qor_test::MakeLink(temp_ / "mirror", temp_ / "root-link");
  // The root is reached through root-link and still accepted; only links below the root are
  // refused.
  QORMirrorGuard guard(qor_test::RootOf(temp_ / "root-link"));
  EXPECT_EQ(guard.CheckParents(Separated(u"a/b/c")), Parents::Real);
  EXPECT_EQ(guard.CheckParents(Separated(u"link/c")), Parents::ThroughLink);
}

TEST_F(MirrorGuardTest, ANotedDirectoryNeedsNoQuery) {
  QORMirrorGuard guard(qor_test::RootOf(temp_ / "mirror"));
  guard.NoteDirectory(Separated(u"new/dir"));  // made by the caller
  // new/dir is not on disk. Noting it makes both it and its parent new count as real.
  EXPECT_EQ(guard.CheckParents(Separated(u"new/dir/file")), Parents::Real);
  EXPECT_EQ(guard.CheckParents(Separated(u"new/file")), Parents::Real);
}

}  // namespace
