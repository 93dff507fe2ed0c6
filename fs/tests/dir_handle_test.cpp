// Calls relative to a directory held open, files without a name, and the
// moving of bytes inside the kernel: what a copy made ahead is built from.
#include "fs/dir_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/file_access.h"
#include "fs/file_replace.h"
#include "fs/path.h"
#include "fs/tests/temp_tree.h"

// Descriptors, files without a name, umasks and FIFOs: the POSIX backend
// (the Windows backend has its cases in dir_handle_win32_test.cpp).
#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qor_test::ContentOf;
using qor_test::Exists;
using qor_test::TempDir;
using qor_test::Umask;

class DirHandle : public ::testing::Test {
 protected:
  TempDir temp_;
};

// Only a regular file is ever opened, and never through a link; a FIFO does
// not block; a name that is no single name is refused.
TEST_F(DirHandle, OpensRegularFilesAndNothingElse) {
  const qor_test::Watchdog watchdog;
  temp_.MakeFile("file", "content");
  temp_.MakeDir("dir");
  temp_.MakeLink("link", temp_.Native("file"));
  temp_.MakeFifo("fifo");
  temp_.MakeFile("dir/inner", "inner");
  QORDirHandle handle;
  ASSERT_TRUE(handle.Open(temp_.Wide("")));
  const struct {
    const char16_t* Name;
    bool Opens;
  } kCases[] = {{u"file", true},  {u"dir", false},       {u"link", false}, {u"fifo", false},
                {u"gone", false}, {u"dir/inner", false}, {u"", false},     {u"..", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(QORToNativeName(c.Name));
    QORScopedFile file(handle.OpenFileForReading(c.Name));
    EXPECT_EQ(file.Valid(), c.Opens);
    QORFileStatus status;
    QORScopedFile withStatus(handle.OpenFileForReading(c.Name, &status));
    EXPECT_EQ(withStatus.Valid(), c.Opens);
    if (c.Opens) {
      char bytes[16] = {};
      EXPECT_EQ(QORFileRead(file.Get(), bytes, 7), 7);
      EXPECT_EQ(std::string(bytes), "content");
      EXPECT_EQ(status.Kind, QORFileKind::Regular);
      EXPECT_EQ(status.Size, 7u);
    }
  }
  QORFileStatus entry;
  ASSERT_TRUE(handle.EntryStatus(u"link", &entry));
  EXPECT_EQ(entry.Kind, QORFileKind::Link);
  EXPECT_FALSE(handle.EntryStatus(u"gone", &entry));
  EXPECT_FALSE(QORDirHandle().Valid());
  EXPECT_FALSE(QORDirHandle().Open(temp_.Wide("file")));
}

// A file without a name is nowhere to be seen until it is linked; it takes a
// name only where there is none, and vanishes when closed unlinked.
TEST_F(DirHandle, AFileWithoutANameAppearsOnlyWhenLinked) {
  temp_.MakeFile("taken", "old");
  QORDirHandle handle;
  ASSERT_TRUE(handle.Open(temp_.Wide("")));
  const Umask mask(022);
  QORScopedFile file(handle.CreateUnnamedFile(0640));
  if (!file.Valid()) GTEST_SKIP() << "the file system has no files without a name";
  ASSERT_EQ(QORFileWrite(file.Get(), "new", 3), 3);
  const auto listed = [&] {
    std::vector<std::string> names;
    if (DIR* directory = opendir(temp_.Native().c_str())) {
      while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
      }
      closedir(directory);
    }
    return names;
  };
  EXPECT_EQ(listed(), std::vector<std::string>{"taken"});
  EXPECT_FALSE(handle.LinkUnnamed(file.Get(), u"taken"));
  EXPECT_EQ(ContentOf(temp_.Native("taken")), "old");
  ASSERT_TRUE(handle.LinkUnnamed(file.Get(), u"named"));
  EXPECT_EQ(ContentOf(temp_.Native("named")), "new");
  struct stat status {};
  ASSERT_EQ(lstat(temp_.Native("named").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  QORScopedFile second(handle.CreateUnnamedFile(0600));
  ASSERT_TRUE(second.Valid());
  ASSERT_TRUE(QORFileLinkUnnamed(second.Get(), temp_.Wide("by path")));
  EXPECT_TRUE(Exists(temp_.Native("by path")));
  QORScopedFile third(handle.CreateUnnamedFile(0600));
  ASSERT_TRUE(third.Valid());
  third.Close();  // never linked: gone
  EXPECT_EQ(listed().size(), 3u);
}

// The kernel moves the bytes asked for from the positions of both files; at
// the end of the source it moves fewer, and the rest can still be read.
TEST_F(DirHandle, CopyRangeMovesBytesFromBothPositions) {
  temp_.MakeFile("source", "0123456789");
  temp_.MakeFile("dest", "");
  QORScopedFile source(open(temp_.Native("source").c_str(), O_RDONLY | O_CLOEXEC));
  QORScopedFile dest(open(temp_.Native("dest").c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_EQ(QORFileSeek(source.Get(), 2), 2);
  bool unsupported = false;
  const std::int64_t moved = QORFileCopyRange(source.Get(), dest.Get(), 5, &unsupported);
  if (moved < 0 && unsupported) GTEST_SKIP() << "no copy in the kernel here";
  ASSERT_EQ(moved, 5);
  EXPECT_EQ(QORFileCopyRange(source.Get(), dest.Get(), 10, &unsupported), 3);
  EXPECT_EQ(QORFileCopyRange(source.Get(), dest.Get(), 10, &unsupported), 0);
  EXPECT_EQ(ContentOf(temp_.Native("dest")), "23456789");
  QORFileStartFlush(dest.Get());
  EXPECT_TRUE(QORFileFlush(dest.Get()));
}

// A file opened for reading stays non-blocking; should a FIFO stand where a
// file was looked at, a read finds nothing to wait for and fails at once
// instead of being made blocking.
TEST_F(DirHandle, AReadNeverWaitsOnAFifo) {
  const qor_test::Watchdog watchdog;
  temp_.MakeFifo("fifo");
  const int reader = open(temp_.Native("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int writer = open(temp_.Native("fifo").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  char bytes[8];
  EXPECT_EQ(QORFileRead(reader, bytes, sizeof bytes), -1);  // a writer, no data: EAGAIN
  ASSERT_EQ(write(writer, "abc", 3), 3);
  EXPECT_EQ(QORFileRead(reader, bytes, sizeof bytes), 3);  // what there is, then no waiting
  close(writer);
  close(reader);
}

// A directory below a handle is reached one name at a time, never through a
// link and never above the handle, whether the kernel resolves the whole name
// or the walk opens each directory: both ways refuse the same and tell a
// missing directory from anything else in the way.
TEST_F(DirHandle, OpensDirectoriesBelowNeverThroughALink) {
  temp_.MakeDir("root");
  temp_.MakeDir("root/a");
  temp_.MakeDir("root/a/b");
  temp_.MakeFile("root/a/b/inside", "inside");
  temp_.MakeFile("root/file", "f");
  temp_.MakeDir("outside");
  temp_.MakeFile("outside/secret", "secret");
  temp_.MakeLink("root/out", temp_.Native("outside"));
  temp_.MakeLink("root/a/up", "..");
  temp_.MakeLink("root/a/in", "b");  // a link that stays inside is a link all the same
  using Reach = QORDirHandle::Reach;
  const struct {
    const char16_t* Name;
    Reach Expected;
  } kCases[] = {
      {u"a", Reach::Opened},       {u"a/b", Reach::Opened},       {u"out", Reach::Blocked},
      {u"out/x", Reach::Blocked},  {u"a/up", Reach::Blocked},     {u"a/up/a", Reach::Blocked},
      {u"a/in", Reach::Blocked},   {u"file", Reach::Blocked},     {u"file/x", Reach::Blocked},
      {u"gone", Reach::Missing},   {u"a/gone/b", Reach::Missing}, {u"..", Reach::Blocked},
      {u"a/../a", Reach::Blocked}, {u"./a", Reach::Blocked},      {u"a//b", Reach::Blocked},
      {u"", Reach::Blocked},       {u"a/b/", Reach::Blocked},
  };
  QORDirHandle root;
  ASSERT_TRUE(root.Open(temp_.Wide("root")));
  for (const bool walk : {false, true}) {
    QORForceWalkBelow(walk);
    SCOPED_TRACE(walk ? "walk" : (QORKernelResolvesBelow() ? "kernel" : "walk (no kernel way)"));
    for (const auto& c : kCases) {
      SCOPED_TRACE(QORToNativeName(c.Name));
      QORDirHandle below;
      EXPECT_EQ(below.OpenBelow(root, c.Name), c.Expected);
      EXPECT_EQ(below.Valid(), c.Expected == Reach::Opened);
    }
    QORDirHandle b;
    ASSERT_EQ(b.OpenBelow(root, u"a/b"), Reach::Opened);
    QORFileStatus status;
    EXPECT_TRUE(b.EntryStatus(u"inside", &status));
    EXPECT_FALSE(b.EntryStatus(u"secret", &status));
  }
  QORForceWalkBelow(false);
  EXPECT_EQ(QORDirHandle().OpenBelow(QORDirHandle(), u"a"), Reach::Blocked);
}

// What a pass does in a directory it holds acts on the entries themselves: a
// link is removed, renamed over or given its time and owner as the link it
// is, and what it points to stays as it was.
TEST_F(DirHandle, ChangesActOnEntriesNeverThroughLinks) {
  temp_.MakeDir("d");
  temp_.MakeDir("outside");
  temp_.MakeFile("outside/target", "target");
  temp_.MakeLink("d/to-file", temp_.Native("outside/target"));
  temp_.MakeLink("d/to-dir", temp_.Native("outside"));
  temp_.MakeFile("d/old", "old");
  temp_.MakeFile("d/new", "new");
  temp_.MakeDir("d/sub");
  QORDirHandle d;
  ASSERT_TRUE(d.Open(temp_.Wide("d")));

  EXPECT_FALSE(d.RemoveDirectory(u"to-dir"));
  EXPECT_FALSE(d.RemoveFile(u"sub"));
  EXPECT_TRUE(d.RemoveFile(u"to-dir"));
  EXPECT_TRUE(d.RemoveFile(u"to-file"));
  EXPECT_EQ(ContentOf(temp_.Native("outside/target")), "target");

  EXPECT_FALSE(d.Rename(u"new", u"sub"));  // a directory is never replaced by a file
  EXPECT_TRUE(d.Rename(u"new", u"old"));
  EXPECT_EQ(ContentOf(temp_.Native("d/old")), "new");
  EXPECT_FALSE(Exists(temp_.Native("d/new")));

  EXPECT_TRUE(d.CreateDirectory(u"made", 0750));
  EXPECT_FALSE(d.CreateDirectory(u"made", 0750));
  EXPECT_TRUE(d.RemoveDirectory(u"made"));
  EXPECT_FALSE(d.RemoveDirectory(u"made"));

  ASSERT_TRUE(d.CreateLink(u"../outside/target", u"link"));
  EXPECT_FALSE(d.CreateLink(u"elsewhere", u"link"));
  std::u16string target;
  ASSERT_TRUE(d.ReadLink(u"link", &target));
  EXPECT_EQ(target, u"../outside/target");
  EXPECT_FALSE(d.ReadLink(u"old", &target));
  constexpr std::uint64_t kFileTime2001 = (978307200ull + 11644473600ull) * 10'000'000ull + 1234567;
  ASSERT_TRUE(d.SetLinkTime(u"link", kFileTime2001));
  struct stat link {};
  struct stat outside {};
  ASSERT_EQ(lstat(temp_.Native("d/link").c_str(), &link), 0);
  ASSERT_EQ(stat(temp_.Native("outside/target").c_str(), &outside), 0);
  EXPECT_EQ(link.st_mtim.tv_sec, 978307200);
  EXPECT_EQ(link.st_mtim.tv_nsec, 123456700);
  EXPECT_NE(outside.st_mtim.tv_sec, 978307200);
  if (geteuid() == 0) {
    ASSERT_TRUE(d.SetLinkOwner(u"link", 65534, 65534));
    ASSERT_EQ(lstat(temp_.Native("d/link").c_str(), &link), 0);
    ASSERT_EQ(stat(temp_.Native("outside/target").c_str(), &outside), 0);
    EXPECT_EQ(link.st_uid, 65534u);
    EXPECT_EQ(outside.st_uid, 0u);
  }
  for (const char16_t* bad : {u"", u".", u"..", u"sub/x"}) {
    EXPECT_FALSE(d.RemoveFile(bad));
    EXPECT_FALSE(d.CreateDirectory(bad, 0700));
  }
}

// A directory's own bits and owner are changed through its handle, even one
// that only names it, and even after a link took its place under its name.
TEST_F(DirHandle, ADirectoryHeldIsChangedWhereverItsNameNowLeads) {
  temp_.MakeDir("d", 0700);
  temp_.MakeDir("outside", 0755);
  QORDirHandle d;
  ASSERT_TRUE(d.Open(temp_.Wide("d")));
  ASSERT_EQ(rename(temp_.Native("d").c_str(), temp_.Native("moved").c_str()), 0);
  temp_.MakeLink("d", temp_.Native("outside"));
  ASSERT_TRUE(d.SetPermissions(0751));
  struct stat status {};
  ASSERT_EQ(lstat(temp_.Native("moved").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0751u);
  ASSERT_EQ(stat(temp_.Native("outside").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  if (geteuid() == 0) {
    ASSERT_TRUE(d.SetOwner(65534, 65534));
    ASSERT_EQ(lstat(temp_.Native("moved").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    ASSERT_EQ(stat(temp_.Native("outside").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
  }
}

// The umask is read without being changed; new entries belong to the
// effective user, and to the group of a directory that passes its own on.
TEST_F(DirHandle, WhoNewEntriesBelongTo) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    const Umask scope(mask);
    std::uint32_t read = 0xFFFF;
    ASSERT_TRUE(QORCreationMask(&read));
    EXPECT_EQ(read, mask);
    EXPECT_EQ(umask(mask), mask);  // still what it was set to
  }
  EXPECT_EQ(QORNewEntryOwner(), geteuid());
  QORFileStatus directory;
  directory.Group = 12345;
  EXPECT_EQ(QORNewEntryGroup(directory), getegid());
  directory.SpecialBits = 02000;
  EXPECT_EQ(QORNewEntryGroup(directory), 12345u);
}

}  // namespace
#endif
