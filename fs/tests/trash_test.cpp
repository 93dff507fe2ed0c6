// The desktop's trash: which trash takes a mirror's entries, what the
// .trashinfo files say, and that a desktop's restore brings every entry back.
#include "fs/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fs/tests/private_mounts.h"
#include "fs/tests/scoped_environment.h"
#include "fs/tests/set_aside_helpers.h"
#include "fs/tests/temp_tree.h"
#include "platform/name_conversion.h"

namespace {

using qor_test::ContentOf;
using qor_test::DirectoryHandle;
using qor_test::Exists;
using qor_test::ScopedEnvironment;
using qor_test::ScopedMount;
using qor_test::StatusOf;
using qor_test::TempDir;

// The refusal Open gives when neither the home trash nor a top directory's trash can be used. The
// tests compare it exactly, and its trailing " - " leaves room for the mirror's path.
constexpr std::u16string_view kNoTrash = u"No trash can be used on the mirror's file system - ";

// Resolves links so that an expected Path= value can be compared with the resolved absolute path
// that the test expects the trash to record for the mirror. It gives an empty string when realpath
// fails, and the buffer realpath allocates is released by free through the unique_ptr's deleter.
std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// Lists the entries of a directory without "." and "..", sorted so that the result can be compared
// with a fixed vector whatever order readdir uses. A directory that cannot be opened gives an
// empty list, and the tests rely on that empty result when they check that nothing was written
// somewhere.
std::vector<std::string> NamesIn(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* directory = opendir(path.c_str())) {
    while (const dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(directory);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Turns each %XX into the byte with hexadecimal value XX, so "a%20b" becomes "a b". The k + 2 <
// size test keeps a '%' that has fewer than two characters after it as it stands. After a decode,
// k += 2 and the loop's own increment together skip the two hex digits.
std::string PercentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '%' && k + 2 < text.size()) {
      decoded.push_back(static_cast<char>(std::stoi(text.substr(k + 1, 2), nullptr, 16)));
      k += 2;
    } else {
      decoded.push_back(text[k]);
    }
  }
  return decoded;
}

// The value of key in a .trashinfo text, "" when missing.
std::string InfoValue(const std::string& info, const std::string& key) {
  std::istringstream lines(info);
  std::string line;
  while (std::getline(lines, line)) {
    // The first line that starts with key= wins. The "=" is part of the match, so "Path" does not
    // match a line such as "PathX=".
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return {};
}

// What a desktop does to restore every entry of a trash: read the original
// path from the .trashinfo (relative to topDirectory in a top directory's
// trash), rename files/NAME back there, drop the .trashinfo. Gives the paths
// restored.
std::vector<std::string> RestoreAll(const std::string& trash, const std::string& topDirectory) {
  std::vector<std::string> restored;
  for (const std::string& infoName : NamesIn(trash + "/info")) {
    const std::string info = ContentOf(trash + "/info/" + infoName);
    // Each info file must open with the group header. A failure is reported, but the entry is
    // still restored.
    EXPECT_TRUE(info.starts_with("[Trash Info]\n")) << info;
    // An absolute Path= is used as it stands; a relative one, as a top directory's trash records,
    // is joined to topDirectory. The home trash's paths all start with '/', so the caller can pass
    // an empty topDirectory there.
    std::string original = PercentDecoded(InfoValue(info, "Path"));
    if (!original.starts_with("/")) original = topDirectory + "/" + original;
    // The entry in files/ has the info file's name without its suffix, so photo.2.jpg.trashinfo
    // gives photo.2.jpg.
    const std::string name = infoName.substr(0, infoName.size() - std::strlen(".trashinfo"));
    if (Exists(original)) continue;  // a desktop asks first; nothing to restore here
    EXPECT_EQ(rename((trash + "/files/" + name).c_str(), original.c_str()), 0) << original;
    unlink((trash + "/info/" + infoName).c_str());
    restored.push_back(original);
  }
  return restored;
}

// Takes the current time in the form the trash writes it, by reading DeletionDate out of a
// .trashinfo text built for "/". The fixed-width form orders correctly as plain strings, so the
// tests can bracket a recorded date with before <= date <= after.
std::string Now() {
  const QORLocalTime now = QORLocalTimeNow();
  const std::string text = QORTrashInfoText(u"/", now);
  return InfoValue(text, "DeletionDate");
}

TEST(TrashInfo, IsTheTextADesktopReads) {
  const QORLocalTime deletion = qor_test::LocalTimeAt(2026, 12, 3, 8, 5, 9);
  // Letters, digits and "-._~/" stay as they are; every other byte becomes %XX in upper-case hex.
  // That includes the space (%20), '%' itself (%25) and the lone byte \xE9, which is encoded byte
  // by byte like the rest.
  EXPECT_EQ(
      QORTrashInfoText(QORFromNativeName("/home/u/my files/caf\xC3\xA9 \xE9%#?&+;=.txt"), deletion),
      "[Trash Info]\n"
      "Path=/home/u/my%20files/caf%C3%A9%20%E9%25%23%3F%26%2B%3B%3D.txt\n"
      "DeletionDate=2026-12-03T08:05:09\n");
  // A relative path made only of kept characters comes out unchanged, which is the form a top
  // directory's trash records.
  EXPECT_EQ(InfoValue(QORTrashInfoText(u"backup/a-b_c.d~e", deletion), "Path"), "backup/a-b_c.d~e");
}

class Trash : public testing::Test {
 protected:
  void SetUp() override {
    temp_.MakeDir("mirror");
    temp_.MakeDir("data");
  }

  TempDir temp_;
};

// On the mirror's file system the home trash takes the entries: with their
// .trashinfo beside them, numbered when a name comes twice, and a desktop's
// restore puts every one back where it was.
TEST_F(Trash, TheHomeTrashTakesEntriesThatADesktopRestores) {
  // Points the data home into the temporary tree, so the home trash is data/share/Trash, on the
  // same file system as the mirror and outside it.
  const ScopedEnvironment dataHome("XDG_DATA_HOME", temp_.Native("data/share"));
  temp_.MakeDir("mirror/sub");
  temp_.MakeDir("mirror/other");
  temp_.MakeDir("mirror/dir");
  temp_.MakeFile("mirror/sub/photo.jpg", "one");
  temp_.MakeFile("mirror/other/photo.jpg", "two");
  temp_.MakeFile("mirror/dir/inside", "inside");
  // A name whose bytes are not valid UTF-8. It must reach files/ unchanged and be percent-encoded
  // in its .trashinfo.
  temp_.MakeFile("mirror/caf\xE9 #1", "not UTF-8");
  temp_.MakeFile("mirror/doc.txt", "old");
  temp_.MakeFile("mirror/new.tmp", "new");

  QORTrash trash;
  // An empty answer means success. The test uses ASSERT because nothing after this can work
  // without a trash.
  ASSERT_EQ(trash.Open(temp_.Wide("mirror")), u"");
  const std::string home = temp_.Native("data/share/Trash");
  EXPECT_EQ(trash.Path(), QORFromNativeName(home));
  EXPECT_EQ(trash.PlaceInMirror(), u"");
  // Open made the trash directory, files/ and info/ each with mode 0700. The mask 07777 keeps the
  // permission, setuid, setgid and sticky bits and drops the file type.
  for (const char* made : {"", "/files", "/info"}) {
    EXPECT_EQ(StatusOf(home + made).st_mode & 07777, 0700u) << made;
  }

  const std::string before = Now();
  const QORScopedFile mirror = DirectoryHandle(temp_.Native("mirror"));
  // Two entries are both named photo.jpg. The first keeps its name and the second becomes
  // photo.2.jpg, as the listings below show; the two relativeNames differ, so each .trashinfo
  // names its own origin.
  EXPECT_EQ(trash.MoveEntry(DirectoryHandle(temp_.Native("mirror/sub")).Get(), u"photo.jpg",
                            u"sub/photo.jpg"),
            QORSetAside::Moved);
  EXPECT_EQ(trash.MoveEntry(DirectoryHandle(temp_.Native("mirror/other")).Get(), u"photo.jpg",
                            u"other/photo.jpg"),
            QORSetAside::Moved);
  EXPECT_EQ(trash.MoveEntry(mirror.Get(), u"dir", u"dir"), QORSetAside::Moved);
  const std::u16string notUtf8 = QORFromNativeName("caf\xE9 #1");
  EXPECT_EQ(trash.MoveEntry(mirror.Get(), notUtf8, notUtf8), QORSetAside::Moved);
  // A missing entry gives Missing and leaves nothing in files/ or info/, which is why the listings
  // below hold exactly four names.
  EXPECT_EQ(trash.MoveEntry(mirror.Get(), u"missing", u"missing"), QORSetAside::Missing);
  const std::string after = Now();

  EXPECT_EQ(NamesIn(home + "/files"),
            (std::vector<std::string>{"caf\xE9 #1", "dir", "photo.2.jpg", "photo.jpg"}));
  EXPECT_EQ(NamesIn(home + "/info"),
            (std::vector<std::string>{"caf\xE9 #1.trashinfo", "dir.trashinfo",
                                      "photo.2.jpg.trashinfo", "photo.jpg.trashinfo"}));
  const std::string mirrorPath = RealPath(temp_.Native("mirror"));
  const std::string info = ContentOf(home + "/info/caf\xE9 #1.trashinfo");
  // Path= is the resolved mirror path followed by the percent-encoded relative name: the space
  // becomes %20, '#' becomes %23 and the non-UTF-8 byte becomes %E9.
  EXPECT_TRUE(
      info.starts_with("[Trash Info]\nPath=" + mirrorPath + "/caf%E9%20%231\nDeletionDate="))
      << info;
  const std::string date = InfoValue(info, "DeletionDate");
  EXPECT_TRUE(before <= date && date <= after) << date;
  // The numbered photo.2.jpg records other/photo.jpg, so the renamed entry still maps back to the
  // place it came from.
  EXPECT_EQ(PercentDecoded(InfoValue(ContentOf(home + "/info/photo.2.jpg.trashinfo"), "Path")),
            mirrorPath + "/other/photo.jpg");

  // The old version of a replaced file: linked, so the new one replaces it in one rename.
  EXPECT_EQ(trash.KeepReplaced(mirror.Get(), u"doc.txt", u"doc.txt"), QORSetAside::Linked);
  // The same inode number in the trash and in the mirror shows a hard link rather than a copy.
  EXPECT_EQ(StatusOf(home + "/files/doc.txt").st_ino,
            StatusOf(temp_.Native("mirror/doc.txt")).st_ino);
  // Renaming over the mirror name drops only that one link, so the trash's link keeps the old
  // bytes.
  ASSERT_EQ(rename(temp_.Native("mirror/new.tmp").c_str(), temp_.Native("mirror/doc.txt").c_str()),
            0);
  EXPECT_EQ(ContentOf(home + "/files/doc.txt"), "old");

  // Restores the two photos, dir and the non-UTF-8 file, four in all. doc.txt is skipped because
  // the mirror holds a doc.txt again, so its trash entry stays. The empty topDirectory works here
  // because every Path= is absolute.
  EXPECT_EQ(RestoreAll(home, "").size(), 4u);

  // A mirror that holds the home holds its trash.
  const ScopedEnvironment dataInMirror("XDG_DATA_HOME", temp_.Native("mirror/dir/.data"));
  QORTrash inside;
  ASSERT_EQ(inside.Open(temp_.Wide("mirror")), u"");
  EXPECT_EQ(inside.PlaceInMirror(), u"dir/.data/Trash");
  // The restore put each entry back with its own content, and doc.txt keeps the new version.
  EXPECT_EQ(ContentOf(temp_.Native("mirror/sub/photo.jpg")), "one");
  EXPECT_EQ(ContentOf(temp_.Native("mirror/other/photo.jpg")), "two");
  EXPECT_EQ(ContentOf(temp_.Native("mirror/dir/inside")), "inside");
  EXPECT_EQ(ContentOf(temp_.Native("mirror/caf\xE9 #1")), "not UTF-8");
  EXPECT_EQ(ContentOf(temp_.Native("mirror/doc.txt")), "new");
}

// On another mount the trash of that mount's top directory takes them: the
// shared .Trash/$uid only when .Trash is a real directory with the sticky bit,
// else .Trash-$uid; the paths recorded are relative to the top directory.
TEST_F(Trash, AnotherMountUsesTheTrashOfItsTopDirectory) {
  // The home trash lies on the temporary tree's file system and not on the tmpfs mounts, so Open
  // must fall back to each mount's top directory. The final check confirms that data stayed empty.
  const ScopedEnvironment dataHome("XDG_DATA_HOME", temp_.Native("data"));
  const std::string uid = std::to_string(geteuid());
  enum class Shared { None, Sticky, NotSticky, LinkToSticky };
  struct Case {
    const char* What;
    Shared SharedTrash;
    std::string Expected;  // below the top directory
  };
  // The expected trash follows the .Trash found: only a real directory with the sticky bit leads
  // to .Trash/$uid; no .Trash, one without the sticky bit, or a link all lead to .Trash-$uid.
  const std::vector<Case> cases{
      {"no .Trash", Shared::None, ".Trash-" + uid},
      {"a sticky .Trash", Shared::Sticky, ".Trash/" + uid},
      {"a .Trash without the sticky bit", Shared::NotSticky, ".Trash-" + uid},
      {"a .Trash that is a link", Shared::LinkToSticky, ".Trash-" + uid},
  };
  // A sticky, world-writable directory that the link case points .Trash at. Had Open followed the
  // link, entries would land here and the check after the loop would fail.
  temp_.MakeDir("elsewhere");
  ASSERT_EQ(chmod(temp_.Native("elsewhere").c_str(), 01777), 0);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.What);
    const std::string top = temp_.Native("usb" + std::to_string(k));
    temp_.MakeDir("usb" + std::to_string(k));
    // Each case mounts its own tmpfs at usbN, so that directory is the mount's top directory.
    // Without the right to mount, the test is skipped.
    const ScopedMount usb = ScopedMount::Tmpfs(top);
    if (!usb.Mounted()) GTEST_SKIP() << "mounting is not allowed here";
    if (c.SharedTrash == Shared::Sticky || c.SharedTrash == Shared::NotSticky) {
      ASSERT_EQ(mkdir((top + "/.Trash").c_str(), 0777), 0);
      // mkdir's mode is reduced by the umask, so chmod sets the exact bits: 01777 for the sticky
      // case and 0777 for the case without the sticky bit.
      ASSERT_EQ(chmod((top + "/.Trash").c_str(), c.SharedTrash == Shared::Sticky ? 01777 : 0777),
                0);
    } else if (c.SharedTrash == Shared::LinkToSticky) {
      ASSERT_EQ(symlink(temp_.Native("elsewhere").c_str(), (top + "/.Trash").c_str()), 0);
    }
    // The mirror sits two levels below the top directory, so the recorded backup/mirror/... shows
    // that the path is taken relative to the top directory.
    ASSERT_EQ(mkdir((top + "/backup").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((top + "/backup/mirror").c_str(), 0755), 0);
    const int file = open((top + "/backup/mirror/a b.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "a", 1), 1);
    close(file);

    QORTrash trash;
    ASSERT_EQ(trash.Open(QORFromNativeName(top + "/backup/mirror")), u"");
    EXPECT_EQ(trash.Path(), QORFromNativeName(top + "/" + c.Expected));
    EXPECT_EQ(trash.PlaceInMirror(), u"");
    // A mirror that is itself the top directory holds the trash, so PlaceInMirror names it, for
    // example ".Trash-" followed by the uid.
    QORTrash onTheWholeDisk;
    ASSERT_EQ(onTheWholeDisk.Open(QORFromNativeName(top)), u"");
    EXPECT_EQ(onTheWholeDisk.PlaceInMirror(), QORFromNativeName(c.Expected));
    EXPECT_EQ(StatusOf(top + "/" + c.Expected).st_mode & 07777, 0700u);
    const QORScopedFile mirror = DirectoryHandle(top + "/backup/mirror");
    EXPECT_EQ(trash.MoveEntry(mirror.Get(), u"a b.txt", u"a b.txt"), QORSetAside::Moved);
    // A relative Path= has no leading '/', which makes RestoreAll join it to top.
    EXPECT_EQ(InfoValue(ContentOf(top + "/" + c.Expected + "/info/a b.txt.trashinfo"), "Path"),
              "backup/mirror/a%20b.txt");
    EXPECT_EQ(RestoreAll(top + "/" + c.Expected, top).size(), 1u);
    EXPECT_EQ(ContentOf(top + "/backup/mirror/a b.txt"), "a");
  }
  EXPECT_TRUE(NamesIn(temp_.Native("elsewhere")).empty()) << "followed a link";
  EXPECT_TRUE(NamesIn(temp_.Native("data")).empty()) << "used the home trash on another mount";
}

// A trash that is not the user's own, or a link where it should be, is never used.
TEST_F(Trash, ATrashOfAnotherUserOrALinkIsRefused) {
  const ScopedEnvironment dataHome("XDG_DATA_HOME", temp_.Native("data"));
  // The per-user trash name is formed from the effective uid.
  const std::string own = ".Trash-" + std::to_string(geteuid());
  temp_.MakeDir("elsewhere");
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "another user's");
    const std::string top = temp_.Native(link ? "usb-link" : "usb-other");
    temp_.MakeDir(link ? "usb-link" : "usb-other");
    const ScopedMount usb = ScopedMount::Tmpfs(top);
    if (!usb.Mounted()) GTEST_SKIP() << "mounting is not allowed here";
    if (link) {
      ASSERT_EQ(symlink(temp_.Native("elsewhere").c_str(), (top + "/" + own).c_str()), 0);
    } else {
      ASSERT_EQ(mkdir((top + "/" + own).c_str(), 0700), 0);
      // Gives the directory to uid + 1 so that it is not the user's own. chown to another user
      // needs privilege, and the test requires it to succeed.
      ASSERT_EQ(chown((top + "/" + own).c_str(), geteuid() + 1, 0), 0);
    }
    ASSERT_EQ(mkdir((top + "/mirror").c_str(), 0755), 0);
    QORTrash trash;
    // The home trash is not on this mount and the top directory's trash is refused, so Open gives
    // exactly kNoTrash.
    EXPECT_EQ(trash.Open(QORFromNativeName(top + "/mirror")), kNoTrash);
    // After a failed Open, MoveEntry fails and leaves the entry in the mirror.
    EXPECT_EQ(trash.MoveEntry(DirectoryHandle(top).Get(), u"mirror", u"mirror"),
              QORSetAside::Failed);
    EXPECT_TRUE(Exists(top + "/mirror"));
    // Nothing was written into the refused trash; in the link case, NamesIn reads through the link
    // to elsewhere.
    EXPECT_TRUE(NamesIn(top + "/" + own).empty());
  }
  EXPECT_TRUE(NamesIn(temp_.Native("elsewhere")).empty());
}

}  // namespace
