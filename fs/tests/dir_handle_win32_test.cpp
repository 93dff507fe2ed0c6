// Calls relative to a directory held open (NtCreateFile with the directory as
// its root), on Windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "fs/dir_handle.h"
#include "fs/entry_metadata.h"
#include "fs/entry_win32.h"
#include "fs/file_access.h"
#include "fs/link_reparse_win32.h"
#include "fs/tests/temp_tree.h"
#include "platform/system_error.h"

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

// The name the system follows, for each form of target a link may hold.
TEST(LinkReparse, SubstituteNamesAsWindowsFollowsThem) {
  const std::u16string drive = QORCurrentDirectory().substr(0, 2);  // "C:"
  struct Case {
    std::u16string Target;
    std::u16string Substitute;
    bool Relative;
  };
  const Case cases[] = {
      {u"file", u"file", true},
      {u"sub/inner", u"sub\\inner", true},
      {u"..\\up/../x", u"..\\up\\..\\x", true},
      {u"\\from-root\\x", u"\\from-root\\x", true},
      {u"D:\\data\\x", u"\\??\\D:\\data\\x", false},
      {u"d:/data/./y/../x", u"\\??\\D:\\data\\x", false},
      {u"\\\\server\\share\\x", u"\\??\\UNC\\server\\share\\x", false},
      {u"\\\\?\\D:\\as it is. ", u"\\??\\D:\\as it is. ", false},
      {drive + u"\\x", u"\\??\\" + drive + u"\\x", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(qor_test::Slashed(test.Target));
    std::u16string substitute;
    bool relative = !test.Relative;
    ASSERT_TRUE(QORLinkSubstituteName(test.Target, &substitute, &relative));
    EXPECT_EQ(qor_test::Slashed(substitute), qor_test::Slashed(test.Substitute));
    EXPECT_EQ(relative, test.Relative);
  }
  std::u16string substitute;
  bool relative = false;
  for (const std::u16string& refused :
       {std::u16string(), std::u16string(u"a\0b", 3), std::u16string(u"C:\\dir\\NUL"),
        std::u16string(u"\\\\.\\PhysicalDrive0")}) {
    EXPECT_FALSE(QORLinkSubstituteName(refused, &substitute, &relative))
        << qor_test::Slashed(refused);
  }
}

// A link to a directory is made as one: whether its target is a directory is
// asked from the link's folder, by the handle held on it; links on the way
// count as what they lead to.
TEST_F(DirHandleWindows, WhetherALinkLeadsToADirectoryIsAskedFromItsFolder) {
  temp_.MakeDir("folder");
  temp_.MakeDir("folder/sub");
  temp_.MakeDir("folder/sub/inner");
  temp_.MakeFile("folder/file", "x");
  temp_.MakeDir("other");
  temp_.MakeFile("other/sub", "a file where the folder held has a directory");
  QORDirHandle folder;
  ASSERT_TRUE(folder.Open(temp_.Wide("folder")));
  const auto leadsToDirectory = [&folder](std::u16string_view target) {
    return QORLinkLeadsToDirectory(reinterpret_cast<HANDLE>(folder.Entry()), target);
  };
  const std::u16string base = temp_.Wide();
  const std::u16string rooted = base.substr(2);  // "\...\qor-fs-test-N", from the drive's root
  struct Case {
    std::u16string Target;
    bool Directory;
  };
  const Case cases[] = {
      {u"sub", true},
      {u"SUB", true},  // names compared without case
      {u".", true},
      {u"sub/inner", true},
      {u"sub\\inner\\.", true},
      {u"sub\\missing\\..\\inner", true},  // ".." taken by its text, as the system takes it
      {u"..\\folder\\sub", true},
      {u"..\\other\\sub", false},
      {u"file", false},
      {u"file\\..\\sub", true},
      {u"missing", false},
      {base + u"\\folder\\sub", true},
      {base + u"\\folder\\file", false},
      {rooted + u"\\folder\\sub", true},
      {rooted + u"\\other\\sub", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(qor_test::Slashed(test.Target));
    EXPECT_EQ(leadsToDirectory(test.Target), test.Directory);
  }
  // The folder moves away and another takes its path, with a file where it
  // had a directory: the folder held answers.
  ASSERT_TRUE(MoveFileW(temp_.NativeOf("folder").c_str(), temp_.NativeOf("moved").c_str()));
  ASSERT_TRUE(MoveFileW(temp_.NativeOf("other").c_str(), temp_.NativeOf("folder").c_str()));
  EXPECT_TRUE(leadsToDirectory(u"sub"));
  EXPECT_TRUE(leadsToDirectory(u"./sub"));
  EXPECT_FALSE(leadsToDirectory(u"file"));
}

// Where the system makes no links (Wine's file system, Windows without the
// right to), a link asked for fails with the system's reason and leaves no
// entry behind, of either kind.
TEST_F(DirHandleWindows, ALinkTheSystemRefusesLeavesNothingBehind) {
  std::string whyNoLinks;
  if (qor_test::CanMakeLinks(&whyNoLinks)) {
    GTEST_SKIP() << "links can be made here; the refusal needs a system that makes none";
  }
  temp_.MakeDir("dir");
  temp_.MakeFile("file", "x");
  QORDirHandle directory;
  ASSERT_TRUE(directory.Open(temp_.Wide()));
  for (const char16_t* target : {u"file", u"dir", u"missing"}) {
    SCOPED_TRACE(qor_test::Slashed(target));
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(directory.CreateLink(target, u"link"));
    const int code = QORLastErrorCode();
    EXPECT_TRUE(code == ERROR_NOT_SUPPORTED || code == ERROR_PRIVILEGE_NOT_HELD) << code;
    EXPECT_FALSE(QORErrorText(code).empty());
    QORFileStatus status;
    EXPECT_FALSE(directory.EntryStatus(u"link", &status));
    EXPECT_FALSE(temp_.Exists("link"));
  }
}

// A link never takes a name that is taken or no single name.
TEST_F(DirHandleWindows, ALinkTakesOnlyAFreeSingleName) {
  temp_.MakeFile("taken", "old");
  temp_.MakeDir("dir");
  QORDirHandle directory;
  ASSERT_TRUE(directory.Open(temp_.Wide()));
  for (const char16_t* name : {u"taken", u"TAKEN", u"dir", u"", u".", u"..", u"dir\\x", u"NUL"}) {
    SCOPED_TRACE(qor_test::Slashed(name));
    EXPECT_FALSE(directory.CreateLink(u"dir", name));
  }
  EXPECT_EQ(temp_.ContentOf("taken"), "old");
  EXPECT_FALSE(temp_.Exists("dir/x"));
  EXPECT_FALSE(directory.CreateLink(u"", u"free"));
  EXPECT_FALSE(directory.CreateLink(std::u16string(u"a\0b", 3), u"free"));
  EXPECT_FALSE(temp_.Exists("free"));
  QORDirHandle closed;
  EXPECT_FALSE(closed.CreateLink(u"dir", u"free"));
}

// Links made through the handle: the target kept as given, a link to a
// directory made as one, each leading where its target leads; all of them in
// the directory held, even after its path came to lead elsewhere.
TEST_F(DirHandleWindows, LinksAreMadeInTheDirectoryHeldAndLeadWhereTheirTargetsLead) {
  QOR_SKIP_WITHOUT_LINKS();
  temp_.MakeDir("outside");
  temp_.MakeFile("outside/file", "outside");
  temp_.MakeDir("folder");
  temp_.MakeDir("folder/sub");
  temp_.MakeFile("folder/file", "inside");
  QORDirHandle folder;
  ASSERT_TRUE(folder.Open(temp_.Wide("folder")));
  ASSERT_TRUE(MoveFileW(temp_.NativeOf("folder").c_str(), temp_.NativeOf("held").c_str()));
  temp_.MakeDir("folder");

  if (!folder.CreateLink(u"file", u"probe")) {
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
    EXPECT_FALSE(temp_.Exists("held/probe"));
    GTEST_SKIP() << "needs the right to make symbolic links (SeCreateSymbolicLinkPrivilege)";
  }
  struct Case {
    std::u16string Target;
    const char* Reaches;  // relative to the temporary directory; null when nothing
    bool Directory;
  };
  const Case cases[] = {
      {u"file", "held/file", false},
      {u"sub", "held/sub", true},
      {u"../outside/file", "outside/file", false},
      {u"..\\outside", "outside", true},
      {temp_.Wide("outside"), "outside", true},
      {temp_.Wide("outside/file"), "outside/file", false},
      {u"missing", nullptr, false},
  };
  int number = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(qor_test::Slashed(test.Target));
    const std::string name = "link" + std::to_string(number++);
    const std::u16string wideName(name.begin(), name.end());
    ASSERT_TRUE(folder.CreateLink(test.Target, wideName)) << GetLastError();
    EXPECT_FALSE(temp_.Exists("folder/" + name));
    std::u16string target;
    ASSERT_TRUE(folder.ReadLink(wideName, &target));
    EXPECT_EQ(qor_test::Slashed(target), qor_test::Slashed(test.Target));
    EXPECT_EQ(target.size(), test.Target.size());  // kept exactly, '/' and all
    QORFileStatus status;
    ASSERT_TRUE(folder.EntryStatus(wideName, &status));
    EXPECT_EQ(status.Kind, QORFileKind::Link);
    const DWORD attributes = temp_.AttributesOf("held/" + name);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, test.Directory);
    // Followed, the link reaches its target's own file.
    QORFileStatus reached;
    const bool reachable = QORPathStatus(temp_.Wide("held/" + name), true, &reached);
    if (test.Reaches == nullptr) {
      EXPECT_FALSE(reachable);
      continue;
    }
    ASSERT_TRUE(reachable);
    QORFileStatus expected;
    ASSERT_TRUE(QORPathStatus(temp_.Wide(test.Reaches), true, &expected));
    EXPECT_TRUE(reached.SameFile(expected));
  }
  EXPECT_FALSE(folder.CreateLink(u"sub", u"link0"));  // taken

  // A link renamed over a link to a directory takes its place; a directory
  // is never replaced.
  ASSERT_TRUE(folder.Rename(u"link0", u"link1"));
  std::u16string target;
  ASSERT_TRUE(folder.ReadLink(u"link1", &target));
  EXPECT_EQ(qor_test::Slashed(target), "file");
  EXPECT_FALSE(temp_.Exists("held/link0"));
  EXPECT_EQ(temp_.AttributesOf("held/link1") & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_FALSE(folder.Rename(u"link1", u"sub"));
  EXPECT_NE(temp_.AttributesOf("held/sub") & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(temp_.AttributesOf("held/sub") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

}  // namespace
