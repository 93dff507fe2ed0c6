#include "fs/file_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fs/file_ops.h"
#include "fs/path.h"
#include "fs/tests/temp_tree.h"

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#endif

namespace {

using qor_test::Slashed;
using qor_test::TempDir;

struct Entry {
  std::string Relative;  // UTF-8 (native bytes on POSIX), separators written as '/'
  std::string SubPath;
  std::string Name;
  std::string CurrentDir;
  QORFindData Data;
};

Entry Current(const QORFileSearchW& search) {
  return {Slashed(search.RelativePath()), Slashed(search.SubPath), Slashed(search.Name),
          Slashed(search.CurrentDir), search.FindData};
}

std::vector<Entry> ListAll(QORFileSearchW& search, std::u16string_view root, bool recursive = true,
                           std::u16string_view mask = u"*.*") {
  std::vector<Entry> entries;
  for (bool more = search.Start(root, mask, recursive); more; more = search.Advance()) {
    entries.push_back(Current(search));
    if (entries.size() > 100000) break;  // a listing that does not end
  }
  return entries;
}

std::map<std::string, Entry> ByPath(const std::vector<Entry>& entries) {
  std::map<std::string, Entry> byPath;
  for (const Entry& entry : entries) byPath[entry.Relative] = entry;
  return byPath;
}

std::set<std::string> NamesIn(const std::vector<Entry>& entries, const std::string& subPath) {
  std::set<std::string> names;
  for (const Entry& entry : entries) {
    if (entry.SubPath == subPath) names.insert(entry.Name);
  }
  return names;
}

std::vector<std::string> Natives(const std::vector<QORUnlistableDirectory>& directories) {
  std::vector<std::string> natives;
  for (const QORUnlistableDirectory& directory : directories) {
    natives.push_back(Slashed(directory.Path));
  }
  return natives;
}

#ifndef _WIN32
// A chain of levels directories named component below temp, made through
// descriptors so it may go beyond the path-length limit; gives its full path.
std::string MakeDeepChain(const TempDir& temp, const std::string& component, int levels) {
  int fd = open(temp.Native().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = temp.Native();
  for (int level = 0; level < levels; ++level) {
    EXPECT_EQ(mkdirat(fd, component.c_str(), 0755), 0);
    const int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
    path += "/" + component;
  }
  close(fd);
  return path;
}
#endif

class FileSearch : public ::testing::Test {
 protected:
  TempDir temp_;
  QORFileSearchW search_;
};

TEST_F(FileSearch, FreshEnumeratorIsInactive) {
  EXPECT_FALSE(search_.Active);
  EXPECT_FALSE(search_.Unsupported);
  EXPECT_EQ(search_.Oldest, nullptr);
  EXPECT_FALSE(search_.Advance());
}

TEST_F(FileSearch, ListsBreadthFirstInOrderOfDiscovery) {
  temp_.MakeFile("a", "1");
  temp_.MakeFile("b", "22");
  temp_.MakeDir("D");
  temp_.MakeFile("D/x");
  temp_.MakeDir("D/F");
  temp_.MakeFile("D/F/z");
  temp_.MakeDir("E");
  temp_.MakeFile("E/y");
  const std::vector<Entry> entries = ListAll(search_, temp_.Wide());
  EXPECT_FALSE(search_.Active);

  EXPECT_EQ(NamesIn(entries, ""), (std::set<std::string>{".", "..", "a", "b", "D", "E"}));
  EXPECT_EQ(NamesIn(entries, "D"), (std::set<std::string>{".", "..", "x", "F"}));
  EXPECT_EQ(NamesIn(entries, "E"), (std::set<std::string>{".", "..", "y"}));
  EXPECT_EQ(NamesIn(entries, "D/F"), (std::set<std::string>{".", "..", "z"}));
  EXPECT_EQ(entries.size(), 6u + 4u + 3u + 3u);  // "." and ".." never queued

  // Each directory's entries come together, directories in the order found.
  std::vector<std::string> found = {""};
  std::vector<std::string> listed;
  for (const Entry& entry : entries) {
    if (listed.empty() || listed.back() != entry.SubPath) listed.push_back(entry.SubPath);
    if ((entry.Data.Attributes & kQORAttrDirectory) != 0 && entry.Name != "." &&
        entry.Name != "..") {
      found.push_back(entry.Relative);
    }
    EXPECT_EQ(entry.CurrentDir,
              temp_.Text() + "/" + (entry.SubPath.empty() ? "" : entry.SubPath + "/"));
  }
  EXPECT_EQ(listed, found);

  const auto byPath = ByPath(entries);
  ASSERT_TRUE(byPath.count("D/x"));
  EXPECT_EQ(byPath.at("D/x").Name, "x");
  EXPECT_EQ(byPath.at("D/x").SubPath, "D");
  EXPECT_EQ(byPath.at("D/F/z").SubPath, "D/F");
  // The bits the system uses; on Windows files have more (archive).
  constexpr std::uint32_t kUsed =
      kQORAttrReadOnly | kQORAttrHidden | kQORAttrSystem | kQORAttrDirectory | kQORAttrReparsePoint;
  EXPECT_EQ(byPath.at("D").Data.Attributes & kUsed, kQORAttrDirectory);
  EXPECT_EQ(byPath.at("D").Data.Size, 0u);
  EXPECT_EQ(byPath.at("b").Data.Attributes & kUsed, 0u);
  EXPECT_EQ(byPath.at("b").Data.Size, 2u);
  EXPECT_EQ(byPath.at(".").Data.Attributes & kUsed, kQORAttrDirectory);
  EXPECT_EQ(byPath.at("..").Data.Attributes & kQORAttrHidden, 0u);
}

TEST_F(FileSearch, NonRecursiveListsTheRootOnly) {
  temp_.MakeFile("a");
  temp_.MakeDir("D");
  temp_.MakeFile("D/x");
  std::vector<Entry> entries;
  for (bool more = search_.Start(temp_.Wide(), u"*", false); more; more = search_.Advance()) {
    EXPECT_EQ(search_.Oldest, nullptr);
    entries.push_back(Current(search_));
  }
  EXPECT_EQ(NamesIn(entries, ""), (std::set<std::string>{".", "..", "a", "D"}));
  EXPECT_EQ(entries.size(), 4u);
}

TEST_F(FileSearch, MasksSelectNamesAndTheDirectoriesEntered) {
  temp_.MakeFile("one.txt");
  temp_.MakeFile("noext");
  temp_.MakeFile(".txt");
  temp_.MakeDir("sub");
  temp_.MakeFile("sub/two.txt");
  temp_.MakeDir("dir.txt");
  temp_.MakeFile("dir.txt/three.txt");
  temp_.MakeFile("dir.txt/other");
  struct Row {
    std::u16string Mask;
    std::set<std::string> Expected;
  };
  const std::set<std::string> everything = {".",
                                            "..",
                                            "one.txt",
                                            "noext",
                                            ".txt",
                                            "sub",
                                            "sub/.",
                                            "sub/..",
                                            "sub/two.txt",
                                            "dir.txt",
                                            "dir.txt/.",
                                            "dir.txt/..",
                                            "dir.txt/three.txt",
                                            "dir.txt/other"};
  const Row table[] = {
      {u"*", everything},
      {u"*.*", everything},
      {u"*.txt", {"one.txt", ".txt", "dir.txt", "dir.txt/three.txt"}},
      {u"?oext", {"noext"}},
      {u"nothing", {}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(Slashed(row.Mask));
    std::set<std::string> listed;
    for (const Entry& entry : ListAll(search_, temp_.Wide(), true, row.Mask)) {
      listed.insert(entry.Relative);
    }
    EXPECT_EQ(listed, row.Expected);
  }
}

#ifndef _WIN32
using qor_test::Watchdog;

TEST_F(FileSearch, RootsThatCannotBeListed) {
  const Watchdog watchdog;
  temp_.MakeFile("file");
  temp_.MakeFifo("fifo");
  temp_.MakeLink("dangling", "nowhere");
  for (const std::u16string& root : {temp_.Wide("missing"), temp_.Wide("file"), temp_.Wide("fifo"),
                                     temp_.Wide("dangling"), std::u16string()}) {
    SCOPED_TRACE(QORToNativeName(root));
    EXPECT_FALSE(search_.Start(root, u"*.*", true));
    EXPECT_FALSE(search_.Active);
    EXPECT_FALSE(search_.Unsupported);
    EXPECT_FALSE(search_.RootUnlistable);  // nothing is there to list
    EXPECT_TRUE(search_.Unlistable.empty());
    EXPECT_FALSE(search_.Advance());
  }

  // A root that exists but lies beyond the path-length limit.
  const std::string deep = MakeDeepChain(temp_, std::string(250, 'd'), 18);
  EXPECT_FALSE(search_.Start(QORFromNativeName(deep), u"*.*", true));
  EXPECT_TRUE(search_.RootUnlistable);
  EXPECT_EQ(Natives(search_.Unlistable), std::vector<std::string>{""});
}

TEST_F(FileSearch, UnreadableDirectoriesAreSkippedAndNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make directories another user cannot read";
  temp_.MakeDir("root");
  temp_.MakeDir("root/open");
  temp_.MakeFile("root/open/visible");
  temp_.MakeDir("root/closed", 0700);
  temp_.MakeFile("root/closed/secret");
  temp_.MakeDir("root/unsearchable", 0744);  // names readable, entries not
  temp_.MakeFile("root/unsearchable/hidden-status");
  temp_.MakeDir("locked", 0700);
  const std::u16string root = temp_.Wide("root");
  const std::u16string locked = temp_.Wide("locked");
  const int code = qor_test::RunUnprivileged([&] {
    QORFileSearchW search;
    std::set<std::string> listed;
    for (const Entry& entry : ListAll(search, root)) listed.insert(entry.Relative);
    if (!listed.count("open/visible") || !listed.count("closed")) return 1;
    if (listed.count("closed/secret") || listed.count("unsearchable/hidden-status")) return 2;
    const std::vector<std::string> unlistable = Natives(search.Unlistable);
    if (std::set<std::string>(unlistable.begin(), unlistable.end()) !=
            std::set<std::string>{"closed", "unsearchable"} ||
        unlistable.size() != 2) {
      return 3;
    }
    if (search.RootUnlistable) return 4;
    if (search.Start(locked, u"*.*", true) || !search.RootUnlistable) return 5;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

#endif

TEST_F(FileSearch, DirectoryRemovedAfterItWasQueuedIsSkipped) {
  temp_.MakeDir("A");
  temp_.MakeFile("A/gone");
  temp_.MakeDir("B");
  temp_.MakeFile("B/kept");
  std::set<std::string> listed;
  bool removed = false;
  for (bool more = search_.Start(temp_.Wide(), u"*.*", true); more; more = search_.Advance()) {
    listed.insert(Slashed(search_.RelativePath()));
    if (!removed && listed.count("A") && listed.count("B")) {
      ASSERT_TRUE(search_.SubPath.empty());  // both queued, neither listed yet
      std::filesystem::remove_all(std::filesystem::path(temp_.Wide("A")));
      removed = true;
    }
  }
  EXPECT_TRUE(removed);
  EXPECT_FALSE(listed.count("A/gone"));
  EXPECT_TRUE(listed.count("B/kept"));
  EXPECT_EQ(Natives(search_.Unlistable), std::vector<std::string>{"A"});
  EXPECT_FALSE(search_.RootUnlistable);
}

// A directory queued for listing, or one on its way from the root, swapped
// for a link to a directory outside that holds the same names: what the link
// leads to is never listed, however deep the swap.
TEST_F(FileSearch, DirectorySwappedForALinkAfterItWasQueuedIsNotEntered) {
  QOR_SKIP_WITHOUT_LINKS();
  const struct {
    const char* Swapped;
    const char* Pending;  // queued when the swap happens, never listed
  } kCases[] = {{"root/D", "D"}, {"root/D", "D/E"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Pending);
    for (const char* top : {"root", "outside", "moved"}) {
      std::filesystem::remove_all(std::filesystem::path(temp_.Wide(top)));  // links not followed
    }
    temp_.MakeDir("outside");
    temp_.MakeFile("outside/secret");
    temp_.MakeDir("outside/E");
    temp_.MakeFile("outside/E/secret");
    temp_.MakeDir("root");
    temp_.MakeDir("root/D");
    temp_.MakeFile("root/D/inner");
    temp_.MakeDir("root/D/E");
    temp_.MakeFile("root/D/E/inner");
    std::set<std::string> listed;
    bool swapped = false;
    for (bool more = search_.Start(temp_.Wide("root"), u"*.*", true); more;
         more = search_.Advance()) {
      listed.insert(Slashed(search_.RelativePath()));
      if (!swapped && listed.count(c.Pending)) {
        std::filesystem::rename(std::filesystem::path(temp_.Wide(c.Swapped)),
                                std::filesystem::path(temp_.Wide("moved")));
        temp_.MakeLink(c.Swapped, temp_.Text("outside"));
        swapped = true;
      }
    }
    EXPECT_TRUE(swapped);
    for (const char* secret : {"D/secret", "D/E/secret"}) EXPECT_FALSE(listed.count(secret));
    EXPECT_FALSE(listed.count("D/E/inner"));
    EXPECT_EQ(Natives(search_.Unlistable), std::vector<std::string>{c.Pending});
  }
}

TEST_F(FileSearch, StartWhileActiveDiscardsTheEarlierListing) {
  temp_.MakeDir("one");
  for (const char* name : {"one/A", "one/B", "one/C"}) temp_.MakeDir(name);
  temp_.MakeDir("two");
  temp_.MakeFile("two/only");
  ASSERT_TRUE(search_.Start(temp_.Wide("one"), u"*.*", true));
  while (search_.Oldest == nullptr) ASSERT_TRUE(search_.Advance());  // something pending
  const std::vector<Entry> entries = ListAll(search_, temp_.Wide("two"));
  EXPECT_EQ(NamesIn(entries, ""), (std::set<std::string>{".", "..", "only"}));
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(search_.Root, temp_.Wide("two"));

  // Closing in the middle, and destroying with directories still pending.
  ASSERT_TRUE(search_.Start(temp_.Wide("one"), u"*.*", true));
  while (search_.Oldest == nullptr) ASSERT_TRUE(search_.Advance());
  search_.Close();
  EXPECT_FALSE(search_.Active);
  EXPECT_EQ(search_.Oldest, nullptr);
  EXPECT_EQ(search_.Newest, nullptr);
  EXPECT_FALSE(search_.Advance());
  QORFileSearchW abandoned;
  ASSERT_TRUE(abandoned.Start(temp_.Wide("one"), u"*.*", true));
  while (abandoned.Oldest == nullptr) ASSERT_TRUE(abandoned.Advance());
}

#ifndef _WIN32
class Links : public FileSearch {
 protected:
  void SetUp() override {
    temp_.MakeDir("root");
    temp_.MakeFile("root/file", "12345");
    temp_.MakeDir("root/dir");
    temp_.MakeFile("root/dir/inner");
    temp_.MakeDir("root/other");
    temp_.MakeFile("root/other/leaf");
    temp_.MakeLink("root/to-file", "file");
    temp_.MakeLink("root/.dot-link", "file");
    temp_.MakeLink("root/to-dir", "dir");
    temp_.MakeLink("root/dangling", "nowhere");
    temp_.MakeLink("root/self", "self");
    temp_.MakeLink("root/ping", "pong");
    temp_.MakeLink("root/pong", "ping");
    temp_.MakeLink("root/dir/up", "..");
    temp_.MakeLink("root/dir/here", ".");
    temp_.MakeLink("root/dir/absolute-root", temp_.Native("root"));
    temp_.MakeLink("root/dir/sibling", "../other");
    temp_.MakeFifo("root/fifo");
    temp_.MakeLink("root/to-fifo", "fifo");
  }
};

TEST_F(Links, ReportedAsThemselvesAndNeverEntered) {
  const Watchdog watchdog;
  const std::vector<Entry> entries = ListAll(search_, temp_.Wide("root"));
  ASSERT_LT(entries.size(), 1000u);
  const auto byPath = ByPath(entries);
  for (const char* link : {"to-file", "to-dir", "dangling", "self", "ping", "pong", "to-fifo",
                           "dir/up", "dir/here", "dir/absolute-root", "dir/sibling"}) {
    SCOPED_TRACE(link);
    ASSERT_TRUE(byPath.count(link));
    EXPECT_EQ(byPath.at(link).Data.Attributes, kQORAttrReparsePoint);
  }
  EXPECT_EQ(byPath.at(".dot-link").Data.Attributes, kQORAttrReparsePoint | kQORAttrHidden);
  // The link's own size: the length of its target text in bytes.
  EXPECT_EQ(byPath.at("to-file").Data.Size, 4u);
  EXPECT_EQ(byPath.at("dir/sibling").Data.Size, 8u);
  EXPECT_EQ(byPath.at("dir/absolute-root").Data.Size, temp_.Native("root").size());
  EXPECT_EQ(byPath.at("fifo").Data.Attributes, kQORAttrSystem);
  EXPECT_TRUE(byPath.count("dir/inner"));
  EXPECT_TRUE(byPath.count("other/leaf"));
  for (const auto& [path, entry] : byPath) {
    for (const char* link : {"to-dir", "dir/sibling", "dir/up", "dir/here", "dir/absolute-root"}) {
      EXPECT_NE(entry.SubPath, link);
    }
  }
}

// The time of a link is its own, not its target's.
TEST_F(Links, TimeIsTheLinksOwn) {
  const struct timespec targetTimes[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, temp_.Native("root/file").c_str(), targetTimes, 0), 0);
  const struct timespec linkTimes[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ASSERT_EQ(
      utimensat(AT_FDCWD, temp_.Native("root/to-file").c_str(), linkTimes, AT_SYMLINK_NOFOLLOW), 0);
  const auto byPath = ByPath(ListAll(search_, temp_.Wide("root")));
  EXPECT_EQ(byPath.at("to-file").Data.LastWriteTime, 133444736001234567ULL);
}

// A link to "/" would lead through /proc and /sys for ever; a link out of the
// tree leads wherever its target is. Neither is entered, and what the listing
// sees stays the same whether the target is there, gone, or closed to the
// user who lists.
TEST_F(Links, TargetsNeverChangeWhatIsListed) {
  const Watchdog watchdog;
  temp_.MakeLink("root/to-root", "/");
  temp_.MakeLink("root/to-proc", "/proc/self/root");
  temp_.MakeDir("elsewhere", 0700);
  temp_.MakeDir("elsewhere/data");
  temp_.MakeFile("elsewhere/data/file", "x");
  temp_.MakeLink("root/to-elsewhere", temp_.Native("elsewhere/data"));
  const auto listing = [&](QORFileSearchW& search) {
    std::map<std::string, std::uint32_t> listed;
    for (const Entry& entry : ListAll(search, temp_.Wide("root"))) {
      listed[entry.Relative] = entry.Data.Attributes;
    }
    return listed;
  };
  const std::map<std::string, std::uint32_t> reachable = listing(search_);
  ASSERT_LT(reachable.size(), 100u);
  for (const char* link : {"to-root", "to-proc", "to-elsewhere"}) {
    ASSERT_TRUE(reachable.count(link)) << link;
    EXPECT_EQ(reachable.at(link), kQORAttrReparsePoint) << link;
  }
  EXPECT_FALSE(reachable.count("to-elsewhere/file"));

  if (geteuid() == 0) {
    // Closed to the user who lists: "elsewhere" is 0700 and owned by root.
    const int code = qor_test::RunUnprivileged([listing, &reachable] {
      QORFileSearchW search;
      return listing(search) == reachable ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
  }
  ASSERT_EQ(rename(temp_.Native("elsewhere").c_str(), temp_.Native("unmounted").c_str()), 0);
  EXPECT_EQ(listing(search_), reachable);
}

TEST_F(Links, RootGivenThroughALinkIsListed) {
  temp_.MakeLink("root-link", "root");
  const auto byPath = ByPath(ListAll(search_, temp_.Wide("root-link")));
  EXPECT_TRUE(byPath.count("dir/inner"));
  EXPECT_EQ(byPath.at("to-dir").Data.Attributes, kQORAttrReparsePoint);
  EXPECT_EQ(byPath.at("dir/absolute-root").Data.Attributes, kQORAttrReparsePoint);
}

// Without any link a tree can still hold itself: a bind mount of an ancestor
// below it. It is listed as a directory but not entered again.
TEST_F(FileSearch, ABindMountOfAnAncestorIsNotEnteredAgain) {
  const Watchdog watchdog;
  temp_.MakeDir("root");
  temp_.MakeDir("root/sub");
  temp_.MakeFile("root/sub/file");
  temp_.MakeDir("root/sub/mount");
  const std::string mountPoint = temp_.Native("root/sub/mount");
  if (mount(temp_.Native("root").c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "bind mounts need CAP_SYS_ADMIN";
  }
  struct Unmount {
    const std::string& Path;
    ~Unmount() { umount2(Path.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  const std::vector<Entry> entries = ListAll(search_, temp_.Wide("root"));
  ASSERT_LT(entries.size(), 1000u);
  const auto byPath = ByPath(entries);
  ASSERT_TRUE(byPath.count("sub/mount"));
  EXPECT_EQ(byPath.at("sub/mount").Data.Attributes, kQORAttrDirectory);
  EXPECT_TRUE(byPath.count("sub/file"));
  EXPECT_EQ(NamesIn(entries, "sub/mount"), std::set<std::string>{});
}

TEST_F(FileSearch, SpecialFilesAreListedWithoutBlocking) {
  const Watchdog watchdog;
  temp_.MakeFifo("fifo");
  int fd = -1;
  qor_test::MakeSocket(temp_.Native("socket"), &fd);
  const auto byPath = ByPath(ListAll(search_, temp_.Wide()));
  EXPECT_EQ(byPath.at("fifo").Data.Attributes, kQORAttrSystem);
  EXPECT_EQ(byPath.at("socket").Data.Attributes, kQORAttrSystem);
  close(fd);
}

TEST_F(FileSearch, SizesTimesAndAttributesOfEntries) {
  for (const auto& [name, size] : std::vector<std::pair<std::string, off_t>>{
           {"four-gib", off_t{1} << 32}, {"five-gib-and-3", (off_t{5} << 30) + 3}}) {
    const int fd = open(temp_.Native(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);  // sparse: no blocks are written
    close(fd);
  }
  temp_.MakeFile("stamped", "x", 0444);
  const struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, temp_.Native("stamped").c_str(), times, 0), 0);
  temp_.MakeFile(".hidden");
  temp_.MakeDir(".hidden-dir", 0555);

  const auto byPath = ByPath(ListAll(search_, temp_.Wide()));
  EXPECT_EQ(byPath.at("four-gib").Data.SizeHigh(), 1u);
  EXPECT_EQ(byPath.at("four-gib").Data.SizeLow(), 0u);
  EXPECT_EQ(byPath.at("five-gib-and-3").Data.SizeHigh(), 1u);
  EXPECT_EQ(byPath.at("five-gib-and-3").Data.SizeLow(), (1u << 30) + 3);
  EXPECT_EQ(byPath.at("stamped").Data.LastWriteTime, 133444736001234567ULL);
  EXPECT_EQ(byPath.at("stamped").Data.Attributes, kQORAttrReadOnly);
  EXPECT_EQ(byPath.at(".hidden").Data.Attributes, kQORAttrHidden);
  EXPECT_EQ(byPath.at(".hidden-dir").Data.Attributes,
            kQORAttrHidden | kQORAttrDirectory | kQORAttrReadOnly);
}

TEST_F(FileSearch, NamesThatAreNotUtf8SurviveAListingAndTheFileOperations) {
  const std::vector<std::string> names = {"caf\xE9",     "\xFF\xFE", "ok\xC3", "\xED\xA0\x80",
                                          "line\nbreak", "\xC0\x80", "plain"};
  temp_.MakeDir("sub\xE9");
  for (const std::string& name : names) temp_.MakeFile("sub\xE9/" + name, name);
  std::set<std::string> listed;
  for (const Entry& entry : ListAll(search_, temp_.Wide())) {
    if (entry.SubPath == "sub\xE9" && entry.Name != "." && entry.Name != "..") {
      listed.insert(entry.Name);
    }
  }
  EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end()));

  // The wide names found lead back to the very files.
  for (bool more = search_.Start(temp_.Wide(), u"*.*", true); more; more = search_.Advance()) {
    if (search_.SubPath.empty() || search_.Name == u"." || search_.Name == u"..") continue;
    const std::u16string path = QORAddBackslash(search_.Root) + search_.RelativePath();
    const QORScopedFile file(QORFileOpen(path, false));
    ASSERT_TRUE(file.Valid()) << QORToNativeName(path);
    char buffer[32];
    const std::int64_t length = QORFileRead(file.Get(), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), QORToNativeName(search_.Name));
    EXPECT_TRUE(QORFileDelete(path));
  }
  EXPECT_TRUE(QORDirRemove(temp_.Wide("sub\xE9")));
}

TEST_F(FileSearch, TreeDeeperThanThePathLimitEndsWithoutHarm) {
  const std::string component(200, 'n');
  MakeDeepChain(temp_, component, 24);  // 4800 bytes and more
  const std::vector<Entry> entries = ListAll(search_, temp_.Wide());
  ASSERT_FALSE(entries.empty());
  ASSERT_EQ(search_.Unlistable.size(), 1u);
  const std::string unlistable = QORToNativeName(search_.Unlistable.front().Path);
  EXPECT_GE(temp_.Native().size() + 1 + unlistable.size(), 4096u);
  // Everything above it was listed.
  for (const Entry& entry : entries) {
    EXPECT_LT(temp_.Native().size() + 1 + entry.SubPath.size(), 4096u);
  }
}
#endif

}  // namespace
