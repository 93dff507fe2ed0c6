// Calls relative to a directory held open (NtCreateFile with the directory as
// its root), on Windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "fs/dir_handle.h"
#include "fs/entry_metadata.h"
#include "fs/file_access.h"
#include "fs/tests/temp_tree.h"

namespace {

using qor_test::TempDir;

class DirHandleWindows : public ::testing::Test {
 protected:
  TempDir temp_;
};

TEST_F(DirHandleWindows, OpensRegularFilesAndNothingElse) {
  temp_.MakeFile("file", "data");
  temp_.MakeFile("readonly", "ro", 0444);
  temp_.MakeDir("dir");
  temp_.MakeFile("dir/below", "x");
  QORDirHandle directory;
  EXPECT_FALSE(directory.Valid());
  EXPECT_EQ(directory.OpenFileForReading(u"file"), kQORInvalidHandle);
  ASSERT_TRUE(directory.Open(temp_.Wide()));
  ASSERT_TRUE(directory.Valid());
  for (const char16_t* refused :
       {u"dir", u"missing", u"", u".", u"..", u"dir\\below", u"dir/below", u"NUL", u"con.txt"}) {
    SCOPED_TRACE(qor_test::Slashed(refused));
    EXPECT_EQ(directory.OpenFileForReading(refused), kQORInvalidHandle);
  }
  QORFileStatus status;
  for (const char16_t* name : {u"file", u"readonly", u"FILE"}) {
    const QORScopedFile file(directory.OpenFileForReading(name, &status));
    ASSERT_TRUE(file.Valid()) << qor_test::Slashed(name);
    EXPECT_EQ(status.Kind, QORFileKind::Regular);
    char buffer[8];
    EXPECT_GT(QORFileRead(file.Get(), buffer, sizeof buffer), 0);
    EXPECT_EQ(QORFileWrite(file.Get(), "x", 1), -1);  // for reading only
  }
  ASSERT_TRUE(directory.EntryStatus(u"dir", &status));
  EXPECT_EQ(status.Kind, QORFileKind::Directory);
  EXPECT_FALSE(directory.EntryStatus(u"missing", &status));
  QORFileStatus own;
  ASSERT_TRUE(directory.Status(&own));
  QORFileStatus byPath;
  ASSERT_TRUE(QORPathStatus(temp_.Wide(), true, &byPath));
  EXPECT_TRUE(own.SameFile(byPath));
  EXPECT_FALSE(directory.Open(temp_.Wide("file")));
  EXPECT_FALSE(directory.Valid());
}

// The handle stays on its directory when the path to it changes: what a
// call reaches does not depend on the path any more.
TEST_F(DirHandleWindows, CallsFollowTheDirectoryNotItsPath) {
  temp_.MakeDir("dir");
  temp_.MakeFile("dir/file", "original");
  QORDirHandle directory;
  ASSERT_TRUE(directory.Open(temp_.Wide("dir")));
  ASSERT_TRUE(MoveFileW(temp_.NativeOf("dir").c_str(), temp_.NativeOf("moved").c_str()));
  temp_.MakeDir("dir");
  temp_.MakeFile("dir/file", "impostor");
  const QORScopedFile file(directory.OpenFileForReading(u"file"));
  ASSERT_TRUE(file.Valid());
  char buffer[16];
  const std::int64_t length = QORFileRead(file.Get(), buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length > 0 ? length : 0)), "original");

  const QORScopedFile made(directory.CreateNewFile(u"new", 0600));
  ASSERT_TRUE(made.Valid());
  EXPECT_TRUE(temp_.Exists("moved/new"));
  EXPECT_FALSE(temp_.Exists("dir/new"));
}

TEST_F(DirHandleWindows, NewFilesTakeOnlyFreeNamesAndNoneIsWithoutAName) {
  temp_.MakeFile("taken", "old");
  QORDirHandle directory;
  ASSERT_TRUE(directory.Open(temp_.Wide()));
  EXPECT_EQ(directory.CreateNewFile(u"taken", 0600), kQORInvalidHandle);
  EXPECT_EQ(temp_.ContentOf("taken"), "old");
  {
    const QORScopedFile made(directory.CreateNewFile(u"made", 0600));
    ASSERT_TRUE(made.Valid());
    EXPECT_EQ(QORFileWrite(made.Get(), "new", 3), 3);
  }
  EXPECT_EQ(temp_.ContentOf("made"), "new");
  EXPECT_EQ(directory.CreateUnnamedFile(0600), kQORInvalidHandle);
  EXPECT_FALSE(directory.LinkUnnamed(kQORInvalidHandle, u"x"));
}

TEST_F(DirHandleWindows, ALinkAtTheNameIsNeverFollowed) {
  QOR_SKIP_WITHOUT_LINKS();
  temp_.MakeFile("target", "secret");
  temp_.MakeLink("link", "target");
  QORDirHandle directory;
  ASSERT_TRUE(directory.Open(temp_.Wide()));
  EXPECT_EQ(directory.OpenFileForReading(u"link"), kQORInvalidHandle);
  QORFileStatus status;
  ASSERT_TRUE(directory.EntryStatus(u"link", &status));
  EXPECT_EQ(status.Kind, QORFileKind::Link);
}

// What the copies and the attribute pass change through a directory handle:
// an entry opened as itself to change its times, a second name for a file,
// a rename over a file in one step, a file deleted; never a directory in a
// file's place.
TEST_F(DirHandleWindows, EntriesChangedThroughTheDirectory) {
  temp_.MakeFile("file", "first");
  temp_.MakeFile("other", "second");
  temp_.MakeDir("dir");
  QORDirHandle directory;
  ASSERT_TRUE(directory.Open(temp_.Wide()));

  // Opened to change what it carries: a file or a directory, nothing missing.
  QORFileStatus status;
  EXPECT_EQ(directory.OpenEntry(u"missing", &status), kQORInvalidHandle);
  const QORScopedFile dir(directory.OpenEntry(u"dir", &status));
  ASSERT_TRUE(dir.Valid());
  EXPECT_EQ(status.Kind, QORFileKind::Directory);
  const QORExactTime time{1'000'000'001, 123'456'700};  // 100 ns is what NTFS keeps
  {
    const QORScopedFile file(directory.OpenEntry(u"file", &status));
    ASSERT_TRUE(file.Valid());
    EXPECT_EQ(status.Kind, QORFileKind::Regular);
    ASSERT_TRUE(QORFileSetExactTime(file.Get(), time));
  }
  ASSERT_TRUE(QORPathStatus(temp_.Wide("file"), false, &status));
  EXPECT_EQ(status.Modified, time);

  // A second name for the file: the same file, two names; never over a taken
  // name, never of a directory.
  ASSERT_TRUE(directory.LinkFrom(directory, u"file", u"twin"));
  QORFileStatus twin;
  ASSERT_TRUE(directory.EntryStatus(u"twin", &twin));
  ASSERT_TRUE(directory.EntryStatus(u"file", &status));
  EXPECT_TRUE(twin.SameFile(status));
  EXPECT_EQ(twin.LinkCount, 2u);
  EXPECT_FALSE(directory.LinkFrom(directory, u"other", u"twin"));
  EXPECT_FALSE(directory.LinkFrom(directory, u"dir", u"dirtwin"));
  EXPECT_EQ(temp_.ContentOf("twin"), "first");

  // A rename replaces a file in one step, never a directory.
  ASSERT_TRUE(directory.Rename(u"other", u"twin"));
  EXPECT_EQ(temp_.ContentOf("twin"), "second");
  EXPECT_FALSE(temp_.Exists("other"));
  EXPECT_FALSE(directory.Rename(u"twin", u"dir"));
  EXPECT_TRUE(temp_.Exists("twin"));

  // Files go, directories stay.
  EXPECT_TRUE(directory.RemoveFile(u"twin"));
  EXPECT_FALSE(temp_.Exists("twin"));
  EXPECT_FALSE(directory.RemoveFile(u"dir"));
  EXPECT_FALSE(directory.RemoveFile(u"missing"));
  EXPECT_TRUE(temp_.Exists("dir"));

  // An empty directory goes by its own call, a file never by it; one made
  // through the handle is reached below it.
  ASSERT_TRUE(directory.CreateDirectory(u"made", 0755));
  EXPECT_FALSE(directory.CreateDirectory(u"made", 0755));
  temp_.MakeFile("made/inner");
  QORDirHandle below;
  EXPECT_EQ(below.OpenBelow(directory, u"made"), QORDirHandle::Reach::Opened);
  EXPECT_EQ(below.OpenBelow(directory, u"made\\inner"), QORDirHandle::Reach::Blocked);
  EXPECT_EQ(below.OpenBelow(directory, u"made\\gone"), QORDirHandle::Reach::Missing);
  EXPECT_EQ(below.OpenBelow(directory, u"made\\..\\dir"), QORDirHandle::Reach::Blocked);
  EXPECT_FALSE(below.Valid());
  EXPECT_FALSE(directory.RemoveDirectory(u"made"));  // not empty
  temp_.MakeFile("file", "third");
  EXPECT_FALSE(directory.RemoveDirectory(u"file"));
  EXPECT_TRUE(temp_.Exists("file"));
  ASSERT_TRUE(directory.CreateDirectory(u"empty", 0755));  // "dir" is held open above
  EXPECT_TRUE(directory.RemoveDirectory(u"empty"));
  EXPECT_FALSE(temp_.Exists("empty"));
}

}  // namespace
