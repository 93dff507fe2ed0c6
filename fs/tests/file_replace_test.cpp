// Creating a copy under a name of its own, putting it in place, and the status,
// permission and owner operations that a copy carries over with.
#include "fs/file_replace.h"

#include <gtest/gtest.h>

#include <string>

#include "fs/file_access.h"
#include "fs/tests/temp_tree.h"

// Permission bits, owners, hard links made by path and FIFOs: the POSIX
// backend (the Windows backend has its cases in file_replace_win32_test.cpp).
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qor_test::ContentOf;
using qor_test::Exists;
using qor_test::TempDir;
using qor_test::Umask;

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

class FileReplace : public ::testing::Test {
 protected:
  TempDir temp_;
};

// Only a name that is free gives a new file; whatever holds the name already,
// a link above all, is left as it is.
TEST_F(FileReplace, CreateNewTakesOnlyAFreeNameWithAtMostTheBitsAsked) {
  temp_.MakeFile("file", "content", 0644);
  temp_.MakeDir("dir");
  temp_.MakeLink("dangling", "target-of-dangling");
  temp_.MakeLink("file-link", "file");
  temp_.MakeFifo("fifo");
  const Umask noMask(0);
  for (const char* taken : {"file", "dir", "dangling", "file-link", "fifo"}) {
    SCOPED_TRACE(taken);
    EXPECT_EQ(QORFileCreateNew(temp_.Wide(taken), 0600), kQORInvalidHandle);
  }
  EXPECT_FALSE(Exists(temp_.Native("target-of-dangling")));
  EXPECT_EQ(ContentOf(temp_.Native("file")), "content");

  const QORScopedFile fresh(QORFileCreateNew(temp_.Wide("fresh"), 0600));
  ASSERT_TRUE(fresh.Valid());
  EXPECT_EQ(StatusOf(temp_.Native("fresh")).st_mode & 07777, 0600u);
  EXPECT_EQ(QORFileWrite(fresh.Get(), "new", 3), 3);
  EXPECT_EQ(QORFileCreateNew(temp_.Wide("missing/fresh"), 0600), kQORInvalidHandle);

  ASSERT_TRUE(QORDirCreateNew(temp_.Wide("private"), 0700));
  EXPECT_EQ(StatusOf(temp_.Native("private")).st_mode & 07777, 0700u);
  EXPECT_FALSE(QORDirCreateNew(temp_.Wide("private"), 0700));
}

// The destination's name is given the new file; a file hard-linked elsewhere
// or a link's target keeps its bytes. A directory is never replaced.
TEST_F(FileReplace, ReplaceGivesTheNameToTheNewFile) {
  temp_.MakeFile("outside", "outside", 0444);
  ASSERT_EQ(link(temp_.Native("outside").c_str(), temp_.Native("hard").c_str()), 0);
  temp_.MakeLink("soft", "outside");
  temp_.MakeDir("dir");
  for (const char* destination : {"hard", "soft", "absent"}) {
    SCOPED_TRACE(destination);
    temp_.MakeFile("copy", destination, 0600);
    const ino_t copy = StatusOf(temp_.Native("copy")).st_ino;
    ASSERT_TRUE(QORFileReplace(temp_.Wide("copy"), temp_.Wide(destination)));
    EXPECT_FALSE(Exists(temp_.Native("copy")));
    EXPECT_EQ(StatusOf(temp_.Native(destination)).st_ino, copy);
    EXPECT_EQ(ContentOf(temp_.Native(destination)), destination);
  }
  EXPECT_EQ(ContentOf(temp_.Native("outside")), "outside");
  EXPECT_EQ(StatusOf(temp_.Native("outside")).st_mode & 07777, 0444u);

  temp_.MakeFile("copy", "copy");
  EXPECT_FALSE(QORFileReplace(temp_.Wide("copy"), temp_.Wide("dir")));
  EXPECT_TRUE(S_ISDIR(StatusOf(temp_.Native("dir")).st_mode));
  EXPECT_EQ(ContentOf(temp_.Native("copy")), "copy");

  // A path that holds a NUL names no file: a system call would see only the
  // part before it, so nothing is renamed onto or away from that part.
  const std::u16string nul(1, u'\0');
  temp_.MakeFile("cut", "cut");
  EXPECT_FALSE(QORFileReplace(temp_.Wide("copy"), temp_.Wide("cut") + nul + u"tail"));
  EXPECT_FALSE(QORFileReplace(temp_.Wide("copy") + nul + u"tail", temp_.Wide("cut")));
  EXPECT_EQ(ContentOf(temp_.Native("cut")), "cut");
  EXPECT_EQ(ContentOf(temp_.Native("copy")), "copy");
}

TEST_F(FileReplace, StatusPermissionsAndOwnerOfEntriesAndHandles) {
  temp_.MakeFile("file", "12345", 04755);
  ASSERT_EQ(link(temp_.Native("file").c_str(), temp_.Native("hard").c_str()), 0);
  temp_.MakeFile("other", "12345");
  temp_.MakeDir("dir", 0750);
  temp_.MakeLink("link", "file");
  temp_.MakeFifo("fifo");
  ASSERT_EQ(chmod(temp_.Native("dir").c_str(), 0750), 0);  // whatever the umask
  ASSERT_EQ(chmod(temp_.Native("fifo").c_str(), 0644), 0);
  struct Row {
    const char* Name;
    bool Follow;
    QORFileKind Kind;
    std::uint32_t Permissions;
  };
  const Row table[] = {
      {"file", false, QORFileKind::Regular, 0755}, {"dir", false, QORFileKind::Directory, 0750},
      {"link", false, QORFileKind::Link, 0777},    {"link", true, QORFileKind::Regular, 0755},
      {"fifo", false, QORFileKind::Other, 0644},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(std::string(row.Name) + (row.Follow ? " followed" : ""));
    QORFileStatus status;
    ASSERT_TRUE(QORPathStatus(temp_.Wide(row.Name), row.Follow, &status));
    EXPECT_EQ(status.Kind, row.Kind);
    EXPECT_EQ(status.Permissions, row.Permissions);
  }
  QORFileStatus missing;
  EXPECT_FALSE(QORPathStatus(temp_.Wide("missing"), false, &missing));

  // Hard links are one file; an equal copy is another.
  QORFileStatus file, hard, other, opened;
  ASSERT_TRUE(QORPathStatus(temp_.Wide("file"), false, &file));
  ASSERT_TRUE(QORPathStatus(temp_.Wide("hard"), false, &hard));
  ASSERT_TRUE(QORPathStatus(temp_.Wide("other"), false, &other));
  const QORScopedFile handle(QORFileOpen(temp_.Wide("hard"), false));
  ASSERT_TRUE(QORFileStatusOf(handle.Get(), &opened));
  EXPECT_TRUE(file.SameFile(hard));
  EXPECT_TRUE(opened.SameFile(file));
  EXPECT_FALSE(file.SameFile(other));
  EXPECT_EQ(opened.Size, 5u);

  // Exact bits, never through a link.
  ASSERT_TRUE(QORSetPermissions(temp_.Wide("dir"), 0500));
  EXPECT_EQ(StatusOf(temp_.Native("dir")).st_mode & 07777, 0500u);
  EXPECT_FALSE(QORSetPermissions(temp_.Wide("link"), 0600));
  EXPECT_EQ(StatusOf(temp_.Native("file")).st_mode & 07777, 04755u);
  EXPECT_FALSE(QORSetPermissions(temp_.Wide("missing"), 0600));
  EXPECT_TRUE(QORFileSetPermissions(handle.Get(), 04640));  // special bits never set
  EXPECT_EQ(StatusOf(temp_.Native("file")).st_mode & 07777, 0640u);

  if (QORMayGiveAway()) {
    EXPECT_TRUE(QORSetOwner(temp_.Wide("link"), 65534, 65534));  // the link itself
    EXPECT_EQ(StatusOf(temp_.Native("link")).st_uid, 65534u);
    EXPECT_EQ(StatusOf(temp_.Native("file")).st_uid, getuid());
    EXPECT_TRUE(QORFileSetOwner(handle.Get(), 65534, 65534));
    EXPECT_EQ(StatusOf(temp_.Native("file")).st_gid, 65534u);
  } else {
    EXPECT_FALSE(QORFileSetOwner(handle.Get(), 0, 0));
  }
}

}  // namespace
#endif
