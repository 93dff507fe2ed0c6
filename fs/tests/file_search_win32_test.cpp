// The Windows enumerator's own cases: what the listing gives for each entry,
// roots it cannot list, trees beyond the old path limit, and links.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>

#include "fs/file_ops.h"
#include "fs/file_search.h"
#include "fs/tests/temp_tree.h"

namespace {

using qor_test::Slashed;
using qor_test::TempDir;

constexpr std::uint32_t kUsed =
    kQORAttrReadOnly | kQORAttrHidden | kQORAttrSystem | kQORAttrDirectory | kQORAttrReparsePoint;

std::map<std::string, QORFindData> ListAll(const std::u16string& root) {
  std::map<std::string, QORFindData> listed;
  QORFileSearchW search;
  for (bool more = search.Start(root, u"*.*", true); more; more = search.Advance()) {
    if (search.Name != u"." && search.Name != u"..") {
      listed[Slashed(search.RelativePath())] = search.FindData;
    }
    if (listed.size() > 100000) break;  // a listing that does not end
  }
  return listed;
}

class FileSearchWindows : public ::testing::Test {
 protected:
  TempDir temp_;
};

TEST_F(FileSearchWindows, SizesTimesAndAttributesOfEntries) {
  temp_.MakeFile("five-gib-and-3");
  {
    const HANDLE file = CreateFileW(temp_.NativeOf("five-gib-and-3").c_str(), GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = (std::int64_t{5} << 30) + 3;
    ASSERT_TRUE(SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end));
    CloseHandle(file);
  }
  temp_.MakeFile("stamped", "x");
  {
    const HANDLE file = CreateFileW(temp_.NativeOf("stamped").c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(133444736001234567ULL);
    time.dwHighDateTime = static_cast<DWORD>(133444736001234567ULL >> 32);
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
  }
  SetFileAttributesW(temp_.NativeOf("stamped").c_str(),
                     FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  temp_.MakeDir("dir", 0555);
  temp_.MakeFile("dir/inside", "12");

  const auto listed = ListAll(temp_.Wide());
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed.at("five-gib-and-3").SizeHigh(), 1u);
  EXPECT_EQ(listed.at("five-gib-and-3").SizeLow(), (1u << 30) + 3);
  EXPECT_EQ(listed.at("stamped").LastWriteTime, 133444736001234567ULL);
  EXPECT_EQ(listed.at("stamped").Attributes & kUsed,
            kQORAttrReadOnly | kQORAttrHidden | kQORAttrSystem);
  // Wine keeps no read-only mark on directories.
  EXPECT_EQ(listed.at("dir").Attributes & kUsed,
            kQORAttrDirectory | (qor_test::UnderWine() ? 0 : kQORAttrReadOnly));
  EXPECT_EQ(listed.at("dir").Size, 0u);
  EXPECT_EQ(listed.at("dir/inside").Size, 2u);
}

// The listing tells no count of names on Windows: each file is asked for its
// own, so the names of one file are known as one file's, wherever they are.
TEST_F(FileSearchWindows, EachFileComesWithItsCountOfNames) {
  temp_.MakeDir("dir");
  temp_.MakeDir("dir/deeper");
  temp_.MakeFile("single", "one name");
  temp_.MakeFile("shared", "three names");
  temp_.MakeFile("pair", "two names", 0444);  // read-only: asked all the same
  ASSERT_TRUE(CreateHardLinkW(temp_.NativeOf("dir/second").c_str(),
                              temp_.NativeOf("shared").c_str(), nullptr));
  ASSERT_TRUE(CreateHardLinkW(temp_.NativeOf("dir/deeper/third").c_str(),
                              temp_.NativeOf("shared").c_str(), nullptr));
  ASSERT_TRUE(CreateHardLinkW(temp_.NativeOf("dir/pair-too").c_str(),
                              temp_.NativeOf("pair").c_str(), nullptr));
  // Held open by another without any sharing: asked all the same.
  const HANDLE held = CreateFileW(temp_.NativeOf("dir/pair-too").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::map<std::string, QORFindData> listed = ListAll(temp_.Wide());
  CloseHandle(held);
  const std::map<std::string, std::uint32_t> expected = {
      {"single", 1}, {"shared", 3},       {"dir/second", 3}, {"dir/deeper/third", 3},
      {"pair", 2},   {"dir/pair-too", 2}, {"dir", 1},        {"dir/deeper", 1},
  };
  ASSERT_EQ(listed.size(), expected.size());
  for (const auto& [name, count] : expected) {
    SCOPED_TRACE(name);
    ASSERT_EQ(listed.count(name), 1u);
    EXPECT_EQ(listed.at(name).LinkCount, count);
  }
  EXPECT_EQ(listed.at("shared").Inode, listed.at("dir/deeper/third").Inode);
  EXPECT_EQ(listed.at("pair").Inode, listed.at("dir/pair-too").Inode);
  EXPECT_NE(listed.at("pair").Inode, listed.at("shared").Inode);
}

TEST_F(FileSearchWindows, RootsThatCannotBeListed) {
  temp_.MakeFile("file");
  for (const std::u16string& root :
       {temp_.Wide("missing"), temp_.Wide("file"), temp_.Wide("NUL"), std::u16string()}) {
    SCOPED_TRACE(Slashed(root));
    QORFileSearchW search;
    EXPECT_FALSE(search.Start(root, u"*.*", true));
    EXPECT_FALSE(search.Active);
    EXPECT_FALSE(search.RootUnlistable);  // nothing is there to list
    EXPECT_TRUE(search.Unlistable.empty());
  }
}

// Far beyond 260 code units, as deep as the system lets names go.
TEST_F(FileSearchWindows, TreesBeyondTheOldPathLimitAreListedWhole) {
  std::string relative;
  for (int level = 0; level < 20; ++level) {
    relative += (level == 0 ? "" : "/") + std::string(100, static_cast<char>('a' + level));
    temp_.MakeDir(relative);
  }
  temp_.MakeFile(relative + "/leaf", "deep");
  ASSERT_GT(temp_.Wide(relative).size(), 2000u);
  QORFileSearchW search;
  std::map<std::string, QORFindData> listed;
  for (bool more = search.Start(temp_.Wide(), u"*", true); more; more = search.Advance()) {
    listed[Slashed(search.RelativePath())] = search.FindData;
  }
  EXPECT_TRUE(search.Unlistable.empty());
  ASSERT_TRUE(listed.count(relative + "/leaf"));
  EXPECT_EQ(listed.at(relative + "/leaf").Size, 4u);
}

TEST_F(FileSearchWindows, LinksAreListedAsThemselvesAndNeverEntered) {
  QOR_SKIP_WITHOUT_LINKS();
  temp_.MakeDir("root");
  temp_.MakeDir("root/dir");
  temp_.MakeFile("root/dir/inner");
  temp_.MakeFile("root/file", "12345");
  temp_.MakeLink("root/to-dir", "dir");
  temp_.MakeLink("root/to-file", "file");
  temp_.MakeLink("root/dir/up", "..");
  temp_.MakeLink("root/dangling", "nowhere\\at\\all");
  const auto listed = ListAll(temp_.Wide("root"));
  ASSERT_LT(listed.size(), 100u);
  for (const char* link : {"to-dir", "to-file", "dir/up", "dangling"}) {
    ASSERT_TRUE(listed.count(link)) << link;
    EXPECT_EQ(listed.at(link).Attributes & kUsed, kQORAttrReparsePoint) << link;
  }
  EXPECT_EQ(listed.at("to-file").Size, 4u);  // the length of its target text
  EXPECT_EQ(listed.at("dangling").Size, 15u);
  for (const auto& [path, data] : listed) {
    EXPECT_FALSE(path.starts_with("to-dir/") || path.starts_with("dir/up/")) << path;
  }
}

TEST_F(FileSearchWindows, NamesWithLoneSurrogatesAreListed) {
  QOR_SKIP_UNDER_WINE("Wine keeps file names as UTF-8 and cannot hold a lone surrogate");
  const std::u16string name = u"lone-\xD800";
  const std::u16string path = temp_.Wide() + u"\\" + name;
  const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_WRITE, 0,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  QORFileSearchW search;
  bool found = false;
  for (bool more = search.Start(temp_.Wide(), u"*.*", true); more; more = search.Advance()) {
    found = found || search.Name == name;
  }
  EXPECT_TRUE(found);
}

}  // namespace
