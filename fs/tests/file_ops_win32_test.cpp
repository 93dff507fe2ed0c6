// The Windows backend's own cases: attributes, device names, long paths,
// read-only entries, entries held open by others, names the system would
// otherwise change, and symbolic links where they can be made.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fs/file_access.h"
#include "fs/file_ops.h"
#include "fs/file_replace.h"
#include "fs/tests/temp_tree.h"

namespace {

using qor_test::TempDir;

// The bits the system uses; the rest (archive, not indexed, ...) are the file system's own.
constexpr std::uint32_t kUsedBits =
    kQORAttrReadOnly | kQORAttrHidden | kQORAttrSystem | kQORAttrDirectory | kQORAttrReparsePoint;

// Each test gets a fresh fixture, so every test works in its own TempDir and the names it makes
// never meet another test's.
class FileOpsWindows : public ::testing::Test {
 protected:
  TempDir temp_;
};

TEST_F(FileOpsWindows, AttributesAreTheSystemsOwn) {
  temp_.MakeFile("plain", "x");
  temp_.MakeFile("readonly", "x", 0444);
  temp_.MakeFile("hidden-system");
  SetFileAttributesW(temp_.NativeOf("hidden-system").c_str(),
                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  temp_.MakeDir("dir");
  temp_.MakeDir("readonly-dir", 0555);
  // Wine keeps no read-only mark on directories.
  const std::uint32_t readOnlyDirectory =
      kQORAttrDirectory | (qor_test::UnderWine() ? 0 : kQORAttrReadOnly);
  struct Row {
    std::u16string path;
    std::uint32_t expected;
  };
  // Trailing backslash or slash still names the directory. An empty path gets the same invalid
  // marker as a missing entry.
  const Row table[] = {
      {temp_.Wide("plain"), 0},
      {temp_.Wide("readonly"), kQORAttrReadOnly},
      {temp_.Wide("hidden-system"), kQORAttrHidden | kQORAttrSystem},
      {temp_.Wide("dir"), kQORAttrDirectory},
      {temp_.Wide("dir") + u"\\", kQORAttrDirectory},
      {temp_.Wide("dir") + u"/", kQORAttrDirectory},
      {temp_.Wide("readonly-dir"), readOnlyDirectory},
      {temp_.Wide("dir") + u"\\..\\plain", 0},  // resolved by its text
      {temp_.Wide("dir") + u"\\.\\..\\readonly", kQORAttrReadOnly},
      {temp_.Wide("missing"), kQORInvalidAttributes},
      {u"", kQORInvalidAttributes},
  };
  for (const Row& row : table) {
    // A failed lookup is compared whole; a real result is masked to kUsedBits so bits the file
    // system adds, such as archive, don't break the match.
    const std::uint32_t attributes = QORGetAttr(row.path);
    EXPECT_EQ(attributes == kQORInvalidAttributes ? attributes : attributes & kUsedBits,
              row.expected)
        << qor_test::Slashed(row.path);
  }
  const std::u16string drive = temp_.Wide().substr(0, 3);  // C:\ .
  // Only the directory bit is checked on the drive root, since the root may carry other bits.
  EXPECT_EQ(QORGetAttr(drive) & kQORAttrDirectory, kQORAttrDirectory);
  EXPECT_TRUE(QORDirExists(drive));
  EXPECT_TRUE(QORDirExists(drive.substr(0, 2)));  // the drive's current directory

  // Set as given, cleared by 0, on files and directories alike.
  ASSERT_TRUE(QORSetAttr(temp_.Wide("plain"), kQORAttrReadOnly | kQORAttrHidden));
  EXPECT_EQ(temp_.AttributesOf("plain") & kUsedBits, kQORAttrReadOnly | kQORAttrHidden);
  ASSERT_TRUE(QORSetAttr(temp_.Wide("plain"), 0));
  EXPECT_EQ(temp_.AttributesOf("plain") & kUsedBits, 0u);
  // Passing only the directory bit drops the read-only mark that mode 0555 gave the directory.
  ASSERT_TRUE(QORSetAttr(temp_.Wide("readonly-dir"), kQORAttrDirectory));
  EXPECT_EQ(temp_.AttributesOf("readonly-dir") & kUsedBits, kQORAttrDirectory);
  EXPECT_FALSE(QORSetAttr(temp_.Wide("missing"), 0));
}

// Every folder holds NUL, CON, COM1 ... as devices: a name that is one is
// refused whole, never opened, created or deleted; names that only look
// alike are ordinary names.
TEST_F(FileOpsWindows, DeviceNamesAreRefused) {
  temp_.MakeDir("dir");
  // Bare device names in any case, the superscript-one COM name, device names followed by an
  // extension or a space, and the console names are all refused.
  for (const char16_t* name :
       {u"NUL", u"nul", u"Con", u"AUX", u"PRN", u"COM1", u"com9", u"LPT1", u"LPT9", u"COM\u00B9",
        u"nul.txt", u"CON .log", u"conin$", u"CONOUT$"}) {
    const std::u16string path = temp_.Wide("dir") + u"\\" + name;
    SCOPED_TRACE(qor_test::Slashed(path));
    EXPECT_EQ(QORFileCreate(path), kQORInvalidHandle);
    EXPECT_EQ(QORFileOpen(path, false), kQORInvalidHandle);
    EXPECT_EQ(QORFileOpen(path, true), kQORInvalidHandle);
    EXPECT_EQ(QORFileCreateNew(path, 0644), kQORInvalidHandle);
    EXPECT_FALSE(QORDirCreate(path));
    // A device name as a middle component stops QORForceDirs too, so nothing is created below it.
    EXPECT_FALSE(QORForceDirs(path + u"\\below"));
    EXPECT_EQ(QORGetAttr(path), kQORInvalidAttributes);
    EXPECT_FALSE(QORFileExists(path));
    EXPECT_FALSE(QORFileDelete(path));
  }
  // Paths in the device namespace get neither attributes nor a handle.
  EXPECT_EQ(QORGetAttr(u"\\\\.\\PhysicalDrive0"), kQORInvalidAttributes);
  EXPECT_EQ(QORFileOpen(u"\\\\.\\C:", false), kQORInvalidHandle);
  for (const char16_t* name : {u"NULL", u"COM10", u"CON0", u"LPTX", u"nul-file", u"xcon"}) {
    const std::u16string path = temp_.Wide("dir") + u"\\" + name;
    SCOPED_TRACE(qor_test::Slashed(path));
    // The scoped file closes at the end of each iteration, so no handle outlives its name.
    const QORScopedFile file(QORFileCreate(path));
    EXPECT_TRUE(file.Valid());
  }
}

// Paths longer than the old limit of 260 work throughout, as do names the
// system would otherwise shorten (trailing dots and spaces).
TEST_F(FileOpsWindows, LongPathsAndLiteralNames) {
  std::u16string deep = temp_.Wide();
  // Twelve levels of a separator plus 60 letters ('a' to 'l') add 12 × 61 = 732 characters to the
  // temp root.
  for (int level = 0; level < 12; ++level) deep += u"\\" + std::u16string(60, u'a' + level);
  // Asserted first so the test really covers a path far beyond 260 characters.
  ASSERT_GT(deep.size(), 700u);
  ASSERT_TRUE(QORForceDirs(deep));
  EXPECT_TRUE(QORDirExists(deep));
  const std::u16string file = deep + u"\\file.txt";
  {
    const QORScopedFile created(QORFileCreate(file));
    ASSERT_TRUE(created.Valid());
    // The scope closes the write handle before the existence check and the reopen below.
    EXPECT_EQ(QORFileWrite(created.Get(), "deep", 4), 4);
  }
  EXPECT_TRUE(QORFileExists(file));
  {
    const QORScopedFile opened(QORFileOpen(file, false));
    ASSERT_TRUE(opened.Valid());
    char buffer[8];
    // The file holds 4 bytes, so an 8-byte request returns 4.
    EXPECT_EQ(QORFileRead(opened.Get(), buffer, sizeof buffer), 4);
  }
  // The file is deleted first so the deepest directory is empty when it is removed.
  EXPECT_TRUE(QORFileDelete(file));
  EXPECT_TRUE(QORDirRemove(deep));

  // Each name ends in a dot or a space, which the system would otherwise strip.
  for (const char16_t* name : {u"trailing.", u"trailing ", u"dots..."}) {
    const std::u16string path = temp_.Wide() + u"\\" + name;
    SCOPED_TRACE(qor_test::Slashed(path));
    {
      const QORScopedFile created(QORFileCreate(path));
      ASSERT_TRUE(created.Valid());
    }
    EXPECT_TRUE(QORFileExists(path));
    EXPECT_TRUE(QORFileDelete(path));
    EXPECT_FALSE(QORFileExists(path));
  }
  // No entry named "trailing" ever appears, which shows "trailing." and "trailing " were kept
  // literally rather than shortened.
  EXPECT_FALSE(temp_.Exists("trailing"));
}

// The removal pass deletes read-only entries, a copy replaces a read-only
// mirror file, and only opening for writing clears the mark.
TEST_F(FileOpsWindows, ReadOnlyEntries) {
  temp_.MakeFile("readonly", "content", 0444);
  temp_.MakeDir("readonly-dir", 0555);
  // Mode 0444 set a read-only mark, yet deletion still succeeds.
  EXPECT_TRUE(QORFileDelete(temp_.Wide("readonly")));
  EXPECT_FALSE(temp_.Exists("readonly"));
  EXPECT_TRUE(QORDirRemove(temp_.Wide("readonly-dir")));
  EXPECT_FALSE(temp_.Exists("readonly-dir"));

  temp_.MakeFile("protected", "old", 0444);
  temp_.MakeFile("copy", "new");
  // The read-only destination takes the copy's bytes, and the copy's own name is gone afterwards.
  EXPECT_TRUE(QORFileReplace(temp_.Wide("copy"), temp_.Wide("protected")));
  EXPECT_EQ(temp_.ContentOf("protected"), "new");
  EXPECT_FALSE(temp_.Exists("copy"));

  temp_.MakeFile("marked", "content", 0444);
  {
    const QORScopedFile reading(QORFileOpen(temp_.Wide("marked"), false));
    ASSERT_TRUE(reading.Valid());
    // A handle opened for reading refuses writes with -1, and the read-only mark stays.
    EXPECT_EQ(QORFileWrite(reading.Get(), "x", 1), -1);
  }
  EXPECT_EQ(temp_.AttributesOf("marked") & kQORAttrReadOnly, kQORAttrReadOnly);
  {
    const QORScopedFile writing(QORFileOpen(temp_.Wide("marked"), true));
    ASSERT_TRUE(writing.Valid());
    // Opening for writing does not truncate: 3 bytes overwrite "con" in "content", giving
    // "CONtent". It also clears the read-only mark, as the next check shows.
    EXPECT_EQ(QORFileWrite(writing.Get(), "CON", 3), 3);
  }
  EXPECT_EQ(temp_.AttributesOf("marked") & kUsedBits, 0u);
  EXPECT_EQ(temp_.ContentOf("marked"), "CONtent");

  // A hidden file is truncated as any other.
  temp_.MakeFile("hidden", "content");
  SetFileAttributesW(temp_.NativeOf("hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
  {
    // QORFileCreate on an existing hidden file succeeds. The scope closes the handle before the
    // content is read.
    const QORScopedFile created(QORFileCreate(temp_.Wide("hidden")));
    ASSERT_TRUE(created.Valid());
  }
  EXPECT_EQ(temp_.ContentOf("hidden"), "");
}

TEST_F(FileOpsWindows, AReadOnlyFileIsNeverTruncated) {
  // The read-only file must come back as an invalid handle with its content unchanged.
  QOR_SKIP_UNDER_WINE("Wine run as root opens a read-only file for writing");
  temp_.MakeFile("marked", "content", 0444);
  const QORScopedFile created(QORFileCreate(temp_.Wide("marked")));
  EXPECT_FALSE(created.Valid());
  EXPECT_EQ(temp_.ContentOf("marked"), "content");
}

// A file another program holds without sharing is an error at once, never
// a wait, and is neither deleted nor replaced.
TEST_F(FileOpsWindows, EntriesHeldByOthersFailAtOnce) {
  temp_.MakeFile("held", "busy");
  temp_.MakeFile("copy", "new");
  // A share mode of 0 lets no other open of this file succeed while the handle is held.
  const HANDLE holder = CreateFileW(temp_.NativeOf("held").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(QORFileOpen(temp_.Wide("held"), false), kQORInvalidHandle);
  EXPECT_EQ(QORFileCreate(temp_.Wide("held")), kQORInvalidHandle);
  EXPECT_FALSE(QORFileDelete(temp_.Wide("held")));
  // The held destination also blocks the replace, so "copy" keeps its content.
  EXPECT_FALSE(QORFileReplace(temp_.Wide("copy"), temp_.Wide("held")));
  // The holder is closed before the content checks, because the fixture's own reads would
  // otherwise be refused too.
  CloseHandle(holder);
  EXPECT_EQ(temp_.ContentOf("held"), "busy");
  EXPECT_EQ(temp_.ContentOf("copy"), "new");
}

TEST_F(FileOpsWindows, RelativeAndDriveRelativePaths) {
  temp_.MakeDir("work");
  temp_.MakeFile("work/inside", "x");
  wchar_t previous[MAX_PATH + 1];
  // The current directory is process-wide, so it is saved here and restored before any EXPECT
  // runs.
  GetCurrentDirectoryW(MAX_PATH + 1, previous);
  // The first four characters of the native path are skipped and the rest is passed to
  // SetCurrentDirectoryW.
  ASSERT_TRUE(SetCurrentDirectoryW(temp_.NativeOf("work").c_str() + 4));
  const std::u16string drive = temp_.Wide().substr(0, 2);  // C:
  // drive + "inside" forms a drive-relative path such as "C:inside", resolved against the current
  // directory just set. The results are stored so the directory can be restored before anything is
  // reported.
  const bool relative = QORFileExists(u"inside") && QORFileExists(u".\\inside") &&
                        QORFileExists(u"..\\work\\inside") && QORFileExists(drive + u"inside");
  const bool made = QORForceDirs(u"made\\below");
  SetCurrentDirectoryW(previous);
  EXPECT_TRUE(relative);
  EXPECT_TRUE(made);
  EXPECT_TRUE(temp_.Exists("work/made/below"));
}

TEST_F(FileOpsWindows, StatusOfAnOpenFile) {
  temp_.MakeFile("file", "12345");
  const QORScopedFile file(QORFileOpen(temp_.Wide("file"), false));
  QORFileStatus status;
  ASSERT_TRUE(QORFileStatusOf(file.Get(), &status));
  EXPECT_EQ(status.Kind, QORFileKind::Regular);
  // "12345" is 5 bytes.
  EXPECT_EQ(status.Size, 5u);
  QORFileStatus byPath;
  ASSERT_TRUE(QORPathStatus(temp_.Wide("file"), false, &byPath));
  // A status read by path and one read from an open handle identify the same file.
  EXPECT_TRUE(byPath.SameFile(status));
  // An invalid handle yields false rather than a status.
  EXPECT_FALSE(QORFileStatusOf(kQORInvalidHandle, &status));
}

// Links of both kinds are entries of their own: attributes, deletion and
// times act on the link, never on what it leads to.
TEST_F(FileOpsWindows, LinksAreEntriesOfTheirOwn) {
  // Skipped where this host cannot make symbolic links.
  QOR_SKIP_WITHOUT_LINKS();
  temp_.MakeDir("dir");
  temp_.MakeFile("dir/inside", "x");
  temp_.MakeFile("target", "x", 0444);
  // Targets are given relative, and the dangling one leads outside the temp tree to nothing.
  ASSERT_TRUE(QORCreateLink(u"target", temp_.Wide("file-link")));
  ASSERT_TRUE(QORCreateLink(u"dir", temp_.Wide("dir-link")));
  ASSERT_TRUE(QORCreateLink(u"..\\elsewhere\\nothing", temp_.Wide("dangling")));
  for (const char* link : {"file-link", "dir-link", "dangling"}) {
    SCOPED_TRACE(link);
    // Each link reports only the reparse-point bit among the used bits. The target's read-only
    // mark does not show through.
    EXPECT_EQ(QORGetAttr(temp_.Wide(link)) & kUsedBits, kQORAttrReparsePoint);
    EXPECT_TRUE(QORFileExists(temp_.Wide(link)));
    EXPECT_TRUE(QORSetAttr(temp_.Wide(link), 0));  // would make the target writable
    QORFileStatus status;
    ASSERT_TRUE(QORPathStatus(temp_.Wide(link), false, &status));
    EXPECT_EQ(status.Kind, QORFileKind::Link);
  }
  // Clearing the links' attributes left the target still read-only.
  EXPECT_EQ(temp_.AttributesOf("target") & kQORAttrReadOnly, kQORAttrReadOnly);
  // QORDirExists still follows the directory link to its directory.
  EXPECT_TRUE(QORDirExists(temp_.Wide("dir-link")));
  std::u16string target;
  ASSERT_TRUE(QORReadLink(temp_.Wide("dangling"), &target));
  // The stored target text comes back exactly as given, even when it leads nowhere.
  EXPECT_EQ(target, u"..\\elsewhere\\nothing");
  // A regular file is no link, so reading it as one fails, and a link cannot be created over its
  // existing name.
  EXPECT_FALSE(QORReadLink(temp_.Wide("target"), &target));
  EXPECT_FALSE(QORCreateLink(u"other", temp_.Wide("target")));

  EXPECT_TRUE(QORSetLinkTime(temp_.Wide("file-link"), 133444736001234567ULL));
  // Setting a link time on a plain file fails.
  EXPECT_FALSE(QORSetLinkTime(temp_.Wide("target"), 133444736001234567ULL));
  // Creating over a link is refused rather than truncating the target.
  EXPECT_EQ(QORFileCreate(temp_.Wide("file-link")), kQORInvalidHandle);  // never written through

  EXPECT_TRUE(QORFileDelete(temp_.Wide("file-link")));
  EXPECT_TRUE(QORFileDelete(temp_.Wide("dir-link")));
  // The dangling link is not removed as a directory.
  EXPECT_FALSE(QORDirRemove(temp_.Wide("dangling")));
  // Deleting the links left the file target and the directory's contents unchanged.
  EXPECT_EQ(temp_.ContentOf("target"), "x");
  EXPECT_EQ(temp_.ContentOf("dir/inside"), "x");
}

TEST_F(FileOpsWindows, NamesWithLoneSurrogates) {
  QOR_SKIP_UNDER_WINE("Wine keeps file names as UTF-8 and cannot hold a lone surrogate");
  // Each name holds an unpaired UTF-16 surrogate, one high and one low. Both must round-trip
  // through create, exists and delete unchanged.
  for (const std::u16string& name : {std::u16string(u"lone-\xD800"), std::u16string(u"\xDC80x")}) {
    const std::u16string path = temp_.Wide() + u"\\" + name;
    {
      const QORScopedFile created(QORFileCreate(path));
      ASSERT_TRUE(created.Valid());
    }
    EXPECT_TRUE(QORFileExists(path));
    EXPECT_TRUE(QORFileDelete(path));
  }
}

}  // namespace
