// Copies under a name of their own put in place, what an entry's status
// tells, and the settings file's replace, on Windows.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <string>

#include "fs/file_access.h"
#include "fs/file_replace.h"
#include "fs/tests/temp_tree.h"
#include "platform/tests/host.h"

namespace {

using qor_test::TempDir;

class FileReplaceWindows : public ::testing::Test {
 protected:
  TempDir temp_;
};

TEST_F(FileReplaceWindows, CreateNewTakesOnlyAFreeName) {
  temp_.MakeFile("file", "content");
  temp_.MakeDir("dir");
  for (const char* taken : {"file", "dir"}) {
    EXPECT_EQ(QORFileCreateNew(temp_.Wide(taken), 0600), kQORInvalidHandle) << taken;
  }
  EXPECT_EQ(temp_.ContentOf("file"), "content");
  {
    const QORScopedFile fresh(QORFileCreateNew(temp_.Wide("fresh"), 0600));
    ASSERT_TRUE(fresh.Valid());
    EXPECT_EQ(QORFileWrite(fresh.Get(), "new", 3), 3);
  }
  EXPECT_EQ(temp_.ContentOf("fresh"), "new");
  EXPECT_EQ(QORFileCreateNew(temp_.Wide("missing/fresh"), 0600), kQORInvalidHandle);
  ASSERT_TRUE(QORDirCreateNew(temp_.Wide("private"), 0700));
  EXPECT_FALSE(QORDirCreateNew(temp_.Wide("private"), 0700));
}

// The name goes to the new file: a file hard-linked elsewhere keeps its
// bytes, and a directory is never replaced.
TEST_F(FileReplaceWindows, ReplaceGivesTheNameToTheNewFile) {
  temp_.MakeFile("outside", "outside", 0444);
  ASSERT_TRUE(
      CreateHardLinkW(temp_.NativeOf("hard").c_str(), temp_.NativeOf("outside").c_str(), nullptr));
  temp_.MakeDir("dir");
  for (const char* destination : {"hard", "absent"}) {
    SCOPED_TRACE(destination);
    temp_.MakeFile("copy", destination);
    QORFileStatus copy;
    ASSERT_TRUE(QORPathStatus(temp_.Wide("copy"), false, &copy));
    ASSERT_TRUE(QORFileReplace(temp_.Wide("copy"), temp_.Wide(destination)));
    EXPECT_FALSE(temp_.Exists("copy"));
    QORFileStatus placed;
    ASSERT_TRUE(QORPathStatus(temp_.Wide(destination), false, &placed));
    EXPECT_TRUE(placed.SameFile(copy));
    EXPECT_EQ(temp_.ContentOf(destination), destination);
  }
  EXPECT_EQ(temp_.ContentOf("outside"), "outside");
  EXPECT_EQ(temp_.AttributesOf("outside") & FILE_ATTRIBUTE_READONLY,
            DWORD{FILE_ATTRIBUTE_READONLY});

  temp_.MakeFile("copy", "copy");
  EXPECT_FALSE(QORFileReplace(temp_.Wide("copy"), temp_.Wide("dir")));
  EXPECT_TRUE(QORDirExists(temp_.Wide("dir")));
  EXPECT_EQ(temp_.ContentOf("copy"), "copy");
}

// Identity is the volume and the file index; no permission bits or owners
// travel, and none can be set.
TEST_F(FileReplaceWindows, StatusOfEntriesAndHandles) {
  temp_.MakeFile("file", "12345", 0444);
  ASSERT_TRUE(
      CreateHardLinkW(temp_.NativeOf("hard").c_str(), temp_.NativeOf("file").c_str(), nullptr));
  temp_.MakeFile("other", "12345");
  temp_.MakeDir("dir");
  QORFileStatus file, hard, other, dir, opened;
  ASSERT_TRUE(QORPathStatus(temp_.Wide("file"), false, &file));
  ASSERT_TRUE(QORPathStatus(temp_.Wide("hard"), true, &hard));
  ASSERT_TRUE(QORPathStatus(temp_.Wide("other"), false, &other));
  ASSERT_TRUE(QORPathStatus(temp_.Wide("dir"), false, &dir));
  EXPECT_FALSE(QORPathStatus(temp_.Wide("missing"), false, &opened));
  const QORScopedFile handle(QORFileOpen(temp_.Wide("hard"), false));
  ASSERT_TRUE(QORFileStatusOf(handle.Get(), &opened));
  EXPECT_EQ(file.Kind, QORFileKind::Regular);
  EXPECT_EQ(dir.Kind, QORFileKind::Directory);
  EXPECT_TRUE(file.SameFile(hard));
  EXPECT_TRUE(opened.SameFile(file));
  EXPECT_FALSE(file.SameFile(other));
  EXPECT_EQ(opened.Size, 5u);
  for (const QORFileStatus* status : {&file, &dir}) {
    EXPECT_EQ(status->Permissions, kQORPermissionBits);  // the read-only mark is no bit
    EXPECT_EQ(status->Owner, 0u);
  }
  EXPECT_FALSE(QORMayGiveAway());
  EXPECT_FALSE(QORFileSetOwner(handle.Get(), 0, 0));
  std::uint32_t mask = 1;
  EXPECT_TRUE(QORCreationMask(&mask));
  EXPECT_EQ(mask, 0u);
}

TEST_F(FileReplaceWindows, NoCopyInsideTheSystem) {
  temp_.MakeFile("source", "bytes");
  const QORScopedFile source(QORFileOpen(temp_.Wide("source"), false));
  const QORScopedFile dest(QORFileCreate(temp_.Wide("dest")));
  bool unsupported = false;
  EXPECT_EQ(QORFileCopyRange(source.Get(), dest.Get(), 5, &unsupported), -1);
  EXPECT_TRUE(unsupported);
  EXPECT_TRUE(QORFileFlush(dest.Get()));
}

constexpr std::int64_t kMiB = 1 << 20;

// Writes bytes at offset of the file open at file.
void WriteAt(QORFileHandle file, std::int64_t offset, std::string_view bytes) {
  ASSERT_EQ(QORFileSeek(file, offset), offset);
  ASSERT_EQ(QORFileWrite(file, bytes.data(), static_cast<std::int64_t>(bytes.size())),
            static_cast<std::int64_t>(bytes.size()));
}

// A file the system keeps whole is data throughout, wherever it is asked,
// and nothing lies past its end.
TEST_F(FileReplaceWindows, AFileWithoutHolesIsDataThroughout) {
  const QORScopedFile file(QORFileCreate(temp_.Wide("whole")));
  ASSERT_TRUE(file.Valid());
  const std::string block(kMiB, 'x');
  for (int i = 0; i < 3; ++i) WriteAt(file.Get(), i * kMiB, block);
  for (const std::int64_t at : {std::int64_t{0}, std::int64_t{1}, kMiB + 7, 3 * kMiB - 1}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(QORFileDataFrom(file.Get(), at), at);
    EXPECT_EQ(QORFileHoleFrom(file.Get(), at), 3 * kMiB);
  }
  EXPECT_EQ(QORFileDataFrom(file.Get(), 3 * kMiB), -1);
  EXPECT_EQ(QORFileHoleFrom(file.Get(), 3 * kMiB), 3 * kMiB);
}

// A sparse file's holes are told as the system allocated it, in its own
// units (64 KiB on NTFS): each written range lies in data, what lies between
// in a hole, and a copy allowed holes keeps those it is not written.
TEST_F(FileReplaceWindows, HolesOfASparseFileAreToldAndKept) {
  QOR_SKIP_UNDER_WINE("Wine's file system tells no allocated ranges and keeps no sparse files");
  const QORScopedFile file(QORFileCreate(temp_.Wide("sparse")));
  ASSERT_TRUE(file.Valid());
  ASSERT_TRUE(QORFileAllowHoles(file.Get()));
  ASSERT_EQ(QORFileSeek(file.Get(), 16 * kMiB), 16 * kMiB);
  ASSERT_TRUE(QORFileSetEndOfFile(file.Get()));
  WriteAt(file.Get(), 3 * kMiB + 10, "first");
  WriteAt(file.Get(), 9 * kMiB, std::string(kMiB, 'y'));
  constexpr std::int64_t kUnit = 64 * 1024;
  const std::int64_t first = QORFileDataFrom(file.Get(), 0);
  EXPECT_LE(first, 3 * kMiB + 10);
  EXPECT_GT(first, 3 * kMiB - kUnit);
  EXPECT_EQ(QORFileHoleFrom(file.Get(), 0), 0);
  const std::int64_t afterFirst = QORFileHoleFrom(file.Get(), first);
  EXPECT_GE(afterFirst, 3 * kMiB + 15);
  EXPECT_LT(afterFirst, 3 * kMiB + 15 + kUnit);
  EXPECT_EQ(QORFileHoleFrom(file.Get(), 3 * kMiB + 12), afterFirst);  // from inside the data
  const std::int64_t second = QORFileDataFrom(file.Get(), afterFirst);
  EXPECT_LE(second, 9 * kMiB);
  EXPECT_GT(second, 9 * kMiB - kUnit);
  const std::int64_t afterSecond = QORFileHoleFrom(file.Get(), second);
  EXPECT_GE(afterSecond, 10 * kMiB);
  EXPECT_LT(afterSecond, 10 * kMiB + kUnit);
  EXPECT_EQ(QORFileDataFrom(file.Get(), afterSecond), -1);  // a hole to the end
  EXPECT_EQ(QORFileHoleFrom(file.Get(), 15 * kMiB), 15 * kMiB);
  QORFileStatus status;
  ASSERT_TRUE(QORFileStatusOf(file.Get(), &status));
  EXPECT_EQ(status.Size, static_cast<std::uint64_t>(16 * kMiB));
  EXPECT_LT(status.AllocatedBytes, static_cast<std::uint64_t>(2 * kMiB));

  // The same length and data in a file not allowed holes takes all its room.
  const QORScopedFile whole(QORFileCreate(temp_.Wide("whole")));
  ASSERT_EQ(QORFileSeek(whole.Get(), 16 * kMiB), 16 * kMiB);
  ASSERT_TRUE(QORFileSetEndOfFile(whole.Get()));
  WriteAt(whole.Get(), 3 * kMiB + 10, "first");
  WriteAt(whole.Get(), 15 * kMiB, "last");
  EXPECT_EQ(QORFileDataFrom(whole.Get(), kMiB), kMiB);
  ASSERT_TRUE(QORFileStatusOf(whole.Get(), &status));
  EXPECT_GE(status.AllocatedBytes, static_cast<std::uint64_t>(16 * kMiB));
}

}  // namespace
