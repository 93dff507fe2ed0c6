#include "engine/mirror_guard.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/tests/worker_harness.h"

namespace {

using Parents = QORMirrorGuard::Parents;

class MirrorGuardTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(temp_ / "mirror/a/b");
    std::filesystem::create_directories(temp_ / "outside/x");
    std::filesystem::create_directory_symlink(temp_ / "outside", temp_ / "mirror/link");
    std::filesystem::create_directory_symlink(temp_ / "outside", temp_ / "mirror/a/inner");
    qor_test::WriteFile(temp_ / "mirror/file", "f");
  }

  qor_test::TempDir temp_;
};

TEST_F(MirrorGuardTest, RefusesAnyWayThroughALink) {
  QORMirrorGuard guard(qor_test::RootOf(temp_ / "mirror"));
  EXPECT_EQ(guard.CheckParents(u"top"), Parents::Real);
  EXPECT_EQ(guard.CheckParents(u"a/b/c"), Parents::Real);
  EXPECT_EQ(guard.CheckParents(u"link/x/y"), Parents::ThroughLink);
  EXPECT_EQ(guard.CheckParents(u"a/inner/y"), Parents::ThroughLink);
  EXPECT_EQ(guard.CheckParents(u"a/b/d"), Parents::Real);
  EXPECT_EQ(guard.CheckParents(u"missing/x/y"), Parents::Incomplete);
  EXPECT_EQ(guard.CheckParents(u"file/x"), Parents::Incomplete);
  // A link is itself the entry: what acts on it acts on the link alone.
  EXPECT_EQ(guard.CheckParents(u"link"), Parents::Real);
}

TEST_F(MirrorGuardTest, TheRootMayBeALink) {
  std::filesystem::create_directory_symlink(temp_ / "mirror", temp_ / "root-link");
  QORMirrorGuard guard(qor_test::RootOf(temp_ / "root-link"));
  EXPECT_EQ(guard.CheckParents(u"a/b/c"), Parents::Real);
  EXPECT_EQ(guard.CheckParents(u"link/c"), Parents::ThroughLink);
}

TEST_F(MirrorGuardTest, ANotedDirectoryNeedsNoQuery) {
  QORMirrorGuard guard(qor_test::RootOf(temp_ / "mirror"));
  guard.NoteDirectory(u"new/dir");  // made by the caller
  EXPECT_EQ(guard.CheckParents(u"new/dir/file"), Parents::Real);
  EXPECT_EQ(guard.CheckParents(u"new/file"), Parents::Real);
}

}  // namespace
