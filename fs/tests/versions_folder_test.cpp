// The versions folder: where it may lie, how entries reach their run folder,
// how the old version of a replaced file is kept, and which run folders go
// when they are old.
#include "fs/versions_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fs/tests/private_mounts.h"
#include "fs/tests/set_aside_helpers.h"
#include "fs/tests/temp_tree.h"
#include "platform/name_conversion.h"

namespace {

using qor_test::ContentOf;
using qor_test::DirectoryHandle;
using qor_test::Exists;
using qor_test::LinkTarget;
using qor_test::RunUnprivileged;
using qor_test::ScopedMount;
using qor_test::StatusOf;
using qor_test::TempDir;

// The uid and gid that the tests chown directories to, so that the unprivileged runs can work in
// them.
constexpr uid_t kNobody = 65534;

QORLocalTime At(int year, int month, int day, int hour, int minute, int second) {
  return qor_test::LocalTimeAt(year, month, day, hour, minute, second);
}

// kRunName is the folder name that QORRunFolderName gives for kRunStart, as the first test checks,
// and Run builds its paths from it.
const QORLocalTime kRunStart = At(2026, 12, 13, 18, 5, 12);
constexpr char kRunName[] = "2026-12-13 180512";

// True only when the setting reads exactly 1; a file that is missing or unreadable, or any other
// value, counts as off.
bool ProtectedHardLinks() {
  std::ifstream setting("/proc/sys/fs/protected_hardlinks");
  int value = 0;
  return setting >> value && value == 1;
}

TEST(RunFolderName, IsTheStartInLocalTimeAndIsRecognisedWithItsSuffix) {
  EXPECT_EQ(QORRunFolderName(kRunStart), u"2026-12-13 180512");
  // The year is padded to four digits, so 987 gives 0987, and every other field to two.
  EXPECT_EQ(QORRunFolderName(At(987, 1, 2, 3, 4, 5)), u"0987-01-02 030405");
  // A " (N)" suffix is accepted, for example (2) and (15), and it does not change the start time
  // that is parsed.
  for (const std::u16string_view name :
       {u"2026-12-13 180512", u"2026-12-13 180512 (2)", u"2026-12-13 180512 (15)"}) {
    QORLocalTime parsed;
    EXPECT_TRUE(QORParseRunFolderName(name, &parsed)) << QORToNativeName(name);
    EXPECT_EQ(parsed, kRunStart);
  }
  // Rejected are a missing digit, a wrong separator, month 13, hour 24, second 60, a suffix of 0,
  // a non-digit, an unclosed or empty suffix, trailing text and a letter in the month.
  for (const std::u16string_view name :
       {u"", u"2026-12-13 18051", u"2026-12-13_180512", u"2026-13-13 180512", u"2026-12-13 240512",
        u"2026-12-13 180560", u"2026-12-13 180512 (0)", u"2026-12-13 180512 (x)",
        u"2026-12-13 180512 (2", u"2026-12-13 180512x", u"2026-12-13 180512 ()",
        u"2026-1a-13 180512"}) {
    QORLocalTime parsed;
    EXPECT_FALSE(QORParseRunFolderName(name, &parsed)) << QORToNativeName(name);
  }
}

class VersionsFolder : public testing::Test {
 protected:
  void SetUp() override {
    temp_.MakeDir("mirror");
    temp_.MakeDir("master");
  }

  // Asks whether folder may serve as the versions folder for the fixture's master and mirror. The
  // excluded callback receives names relative to the mirror root and answers whether the job
  // leaves them out.
  std::u16string_view Refusal(const std::string& folder,
                              const std::function<bool(std::u16string_view)>& excluded) {
    return QORVersionsFolderRefusal(temp_.Wide(folder), temp_.Wide("master"), temp_.Wide("mirror"),
                                    excluded);
  }
  // The same check with nothing excluded.
  std::u16string_view Refusal(const std::string& folder) {
    return Refusal(folder, [](std::u16string_view) { return false; });
  }

  // The path of this run's folder under versions/, or of relative inside it. It assumes no earlier
  // folder there was made for the same second, which would push this run to a " (2)" name.
  std::string Run(const std::string& relative = "") const {
    const std::string run = temp_.Native("versions/") + kRunName;
    return relative.empty() ? run : run + "/" + relative;
  }

  TempDir temp_;
};

// A move must be a rename on one mount, away from both trees; nothing is made
// by the check.
TEST_F(VersionsFolder, IsRefusedInsideOrAroundEitherTreeAndOnAnotherMount) {
  temp_.MakeDir("mirror/left-out");
  temp_.MakeDir("mirror/kept");
  temp_.MakeDir("elsewhere");
  temp_.MakeFile("file");
  temp_.MakeLink("into-mirror", temp_.Native("mirror/kept"));
  struct Case {
    std::string Folder;
    std::u16string_view Starts;  // the refusal's first words, empty when usable
  };
  // The empty folder is the master's parent, which holds the master. into-mirror/v resolves
  // through its link to mirror/kept/v. Only mirror/left-out/v is accepted inside the mirror,
  // because the callback marks left-out/ as excluded.
  const std::vector<Case> cases{
      {"master", u"Versions folder is inside the master"},
      {"master/v", u"Versions folder is inside the master"},
      {"", u"Versions folder holds the master"},
      {"mirror", u"Versions folder is inside the mirror"},
      {"mirror/kept/v", u"Versions folder is inside the mirror"},
      {"into-mirror/v", u"Versions folder is inside the mirror"},
      {"mirror/left-out/v", u""},
      {"file", u"Versions folder is not a directory"},
      {"file/v", u"Versions folder is not a directory"},
      {"elsewhere", u""},
      {"elsewhere/new/deeper", u""},
  };
  // Records every name the callback is asked about, to show when the exclusion check runs and what
  // it receives.
  std::vector<std::u16string> asked;
  for (const Case& c : cases) {
    const std::u16string_view refusal = Refusal(c.Folder, [&](std::u16string_view name) {
      asked.emplace_back(name);
      return name.starts_with(u"left-out/");
    });
    // Refusals are matched by their first words, and every refusal ends with " - " so that a path
    // can follow it.
    EXPECT_TRUE(c.Starts.empty() ? refusal.empty() : refusal.starts_with(c.Starts))
        << c.Folder << ": " << QORToNativeName(refusal);
    EXPECT_TRUE(refusal.empty() || refusal.ends_with(u" - ")) << QORToNativeName(refusal);
  }
  // kept/v is asked twice, once directly and once through the link, because both resolve to the
  // same name; left-out/v is asked once. The master, the mirror itself, the file cases and
  // elsewhere cause no call.
  EXPECT_EQ(asked, (std::vector<std::u16string>{u"kept/v", u"kept/v", u"left-out/v"}));
  // The check accepts elsewhere/new/deeper without making any of it.
  EXPECT_FALSE(Exists(temp_.Native("elsewhere/new")));

  temp_.MakeDir("tmpfs");
  temp_.MakeDir("bound");
  const ScopedMount tmpfs = ScopedMount::Tmpfs(temp_.Native("tmpfs"));
  const ScopedMount bound = ScopedMount::Bind(temp_.Native("elsewhere"), temp_.Native("bound"),
                                              /*readOnly=*/false);
  if (!tmpfs.Mounted() || !bound.Mounted()) GTEST_SKIP() << "mounting is not allowed here";
  // A tmpfs is a different file system, so a rename from the mirror could not reach it.
  EXPECT_EQ(Refusal("tmpfs/v"), u"Versions folder is not on the mirror's file system - ");
  // One file system, but a rename cannot cross from one mount into another.
  EXPECT_EQ(Refusal("bound/v"), u"Versions folder is not on the mirror's file system - ");
}

// Permission bits bind a user who is not root: a folder that cannot be made or
// written is refused before the run, not at its first entry.
TEST_F(VersionsFolder, IsRefusedWhereItCanNeitherBeMadeNorWritten) {
  // These directories keep mode 0755 and stay with the test's user, so the unprivileged run can
  // neither make folders in closed nor write into closed/existing.
  temp_.MakeDir("closed", 0755);
  temp_.MakeDir("closed/existing", 0755);
  temp_.MakeDir("open");
  ASSERT_EQ(chmod(temp_.Native("open").c_str(), 0777), 0);
  // The lambda returns a distinct code for each failed check and 0 when all pass, so a failure
  // shows which refusal was wrong.
  const int code = RunUnprivileged([&] {
    if (Refusal("closed/new") != u"Versions folder cannot be made - ") return 1;
    if (Refusal("closed/existing") != u"Versions folder cannot be written - ") return 2;
    if (!Refusal("open/new").empty()) return 3;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(VersionsFolder, MovesEntriesToTheirPathsInARunFolderMadeWithTheFirst) {
  temp_.MakeDir("mirror/a");
  temp_.MakeDir("mirror/a/b");
  temp_.MakeFile("mirror/a/b/c.txt", "c");
  temp_.MakeDir("outside");
  temp_.MakeFile("outside/secret", "secret");
  temp_.MakeLink("mirror/a/link", "../../outside/secret");
  temp_.MakeDir("mirror/d");
  temp_.MakeDir("mirror/d/f");
  temp_.MakeFile("mirror/d/f/g.txt", "g");
  temp_.MakeFile("mirror/caf\xE9", "not UTF-8");

  QORVersionsFolder versions;
  // Open makes the versions folder, two new levels here, with mode 0700, but not the run folder.
  ASSERT_TRUE(versions.Open(temp_.Wide("versions/made"), kRunStart));
  EXPECT_EQ(StatusOf(temp_.Native("versions/made")).st_mode & 07777, 0700u);
  EXPECT_FALSE(Exists(temp_.Native("versions/made/") + kRunName));
  EXPECT_TRUE(versions.RunFolderPath().empty());

  const QORScopedFile mirror = DirectoryHandle(temp_.Native("mirror"));
  // A missing entry must not cause the run folder to be made.
  EXPECT_EQ(versions.MoveEntry(mirror.Get(), u"missing", u"missing"), QORSetAside::Missing);
  EXPECT_FALSE(Exists(temp_.Native("versions/made/") + kRunName)) << "made for nothing";

  const std::string run = temp_.Native("versions/made/") + kRunName;
  // The first entry actually moved makes the run folder, plus a/b inside it, so the entry lands at
  // its relative path.
  EXPECT_EQ(
      versions.MoveEntry(DirectoryHandle(temp_.Native("mirror/a/b")).Get(), u"c.txt", u"a/b/c.txt"),
      QORSetAside::Moved);
  EXPECT_EQ(versions.RunFolderPath(), QORFromNativeName(run));
  EXPECT_EQ(StatusOf(run).st_mode & 07777, 0700u);
  EXPECT_EQ(ContentOf(run + "/a/b/c.txt"), "c");
  EXPECT_FALSE(Exists(temp_.Native("mirror/a/b/c.txt")));

  // A link moves as a link: its target text stays the same, and the file it points to is left
  // untouched.
  EXPECT_EQ(versions.MoveEntry(DirectoryHandle(temp_.Native("mirror/a")).Get(), u"link", u"a/link"),
            QORSetAside::Moved);
  EXPECT_EQ(LinkTarget(run + "/a/link"), "../../outside/secret");
  EXPECT_EQ(ContentOf(temp_.Native("outside/secret")), "secret");

  EXPECT_EQ(versions.MoveEntry(mirror.Get(), u"d", u"d"), QORSetAside::Moved);
  EXPECT_EQ(ContentOf(run + "/d/f/g.txt"), "g");
  EXPECT_FALSE(Exists(temp_.Native("mirror/d")));
  const std::u16string notUtf8 = QORFromNativeName("caf\xE9");
  EXPECT_EQ(versions.MoveEntry(mirror.Get(), notUtf8, notUtf8), QORSetAside::Moved);
  EXPECT_EQ(ContentOf(run + "/caf\xE9"), "not UTF-8");

  // A second run that started in the same second gets a run folder of its own.
  temp_.MakeFile("mirror/again", "again");
  // The second folder for the same start second is named with " (2)", the form
  // QORParseRunFolderName still reads as the same start.
  QORVersionsFolder second;
  ASSERT_TRUE(second.Open(temp_.Wide("versions/made"), kRunStart));
  EXPECT_EQ(second.MoveEntry(mirror.Get(), u"again", u"again"), QORSetAside::Moved);
  EXPECT_EQ(ContentOf(run + " (2)/again"), "again");
}

// The removal goes from the deepest entries up: a directory comes after what it
// held, whose folders were made on the way; it joins them, and only once empty.
TEST_F(VersionsFolder, ADirectoryJoinsTheEntriesBelowItThatWentFirst) {
  temp_.MakeDir("mirror/x");
  temp_.MakeDir("mirror/x/y");
  temp_.MakeFile("mirror/x/y/z.txt", "z");
  temp_.MakeFile("mirror/x/inner.txt", "inner");
  temp_.MakeDir("mirror/busy");
  temp_.MakeFile("mirror/busy/gone.txt", "gone");
  temp_.MakeFile("mirror/busy/stays.txt", "stays");
  QORVersionsFolder versions;
  ASSERT_TRUE(versions.Open(temp_.Wide("versions"), kRunStart));
  const QORScopedFile mirror = DirectoryHandle(temp_.Native("mirror"));
  const QORScopedFile x = DirectoryHandle(temp_.Native("mirror/x"));
  const QORScopedFile y = DirectoryHandle(temp_.Native("mirror/x/y"));
  // Moving z.txt makes run/x/y, so when y comes next, now empty in the mirror, its folder already
  // exists in the run. x then goes the same way after inner.txt.
  EXPECT_EQ(versions.MoveEntry(y.Get(), u"z.txt", u"x/y/z.txt"), QORSetAside::Moved);
  EXPECT_EQ(versions.MoveEntry(x.Get(), u"y", u"x/y"), QORSetAside::Moved);
  EXPECT_EQ(versions.MoveEntry(x.Get(), u"inner.txt", u"x/inner.txt"), QORSetAside::Moved);
  EXPECT_EQ(versions.MoveEntry(mirror.Get(), u"x", u"x"), QORSetAside::Moved);
  EXPECT_FALSE(Exists(temp_.Native("mirror/x")));
  EXPECT_EQ(ContentOf(Run("x/y/z.txt")), "z");
  EXPECT_EQ(ContentOf(Run("x/inner.txt")), "inner");

  // A directory that still holds an entry cannot join: nothing of it is lost.
  const QORScopedFile busy = DirectoryHandle(temp_.Native("mirror/busy"));
  EXPECT_EQ(versions.MoveEntry(busy.Get(), u"gone.txt", u"busy/gone.txt"), QORSetAside::Moved);
  // busy still holds stays.txt, so it cannot join run/busy. The move fails and leaves busy and
  // stays.txt in the mirror.
  EXPECT_EQ(versions.MoveEntry(mirror.Get(), u"busy", u"busy"), QORSetAside::Failed);
  EXPECT_EQ(ContentOf(temp_.Native("mirror/busy/stays.txt")), "stays");
  EXPECT_EQ(ContentOf(Run("busy/gone.txt")), "gone");
}

// The old version is linked into the run folder: the new copy then replaces the
// mirror file in one rename, and the old bytes stay in the versions folder.
TEST_F(VersionsFolder, KeepsTheOldVersionOfAReplacedFileByALink) {
  temp_.MakeFile("mirror/doc.txt", "old");
  temp_.MakeFile("mirror/new.tmp", "new");
  QORVersionsFolder versions;
  ASSERT_TRUE(versions.Open(temp_.Wide("versions"), kRunStart));
  const QORScopedFile mirror = DirectoryHandle(temp_.Native("mirror"));
  EXPECT_EQ(versions.KeepReplaced(mirror.Get(), u"doc.txt", u"doc.txt"), QORSetAside::Linked);
  // The same inode number shows that the run folder holds a second link to the mirror file, not a
  // copy.
  EXPECT_EQ(StatusOf(Run("doc.txt")).st_ino, StatusOf(temp_.Native("mirror/doc.txt")).st_ino);
  ASSERT_EQ(rename(temp_.Native("mirror/new.tmp").c_str(), temp_.Native("mirror/doc.txt").c_str()),
            0);
  EXPECT_EQ(ContentOf(temp_.Native("mirror/doc.txt")), "new");
  EXPECT_EQ(ContentOf(Run("doc.txt")), "old");
  // A name that is not in the mirror gives Missing.
  EXPECT_EQ(versions.KeepReplaced(mirror.Get(), u"none", u"none"), QORSetAside::Missing);
}

// A user may not link a file of another user that it cannot write
// (protected_hardlinks): the old version is then moved, not lost.
TEST_F(VersionsFolder, MovesTheOldVersionWhereTheLinkIsRefused) {
  if (!ProtectedHardLinks()) GTEST_SKIP() << "fs.protected_hardlinks is off";
  // user and user/mirror belong to kNobody, but root.txt does not and has mode 0600. The
  // unprivileged run cannot write it, so protected_hardlinks refuses the link, while owning the
  // directory still lets it rename the file.
  temp_.MakeDir("user", 0755);
  temp_.MakeDir("user/mirror", 0755);
  temp_.MakeFile("user/mirror/root.txt", "old", 0600);
  ASSERT_EQ(chown(temp_.Native("user").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(temp_.Native("user/mirror").c_str(), kNobody, kNobody), 0);
  const int code = RunUnprivileged([&] {
    QORVersionsFolder versions;
    if (!versions.Open(temp_.Wide("user/versions"), kRunStart)) return 1;
    const QORScopedFile mirror = DirectoryHandle(temp_.Native("user/mirror"));
    // Moved rather than Linked is the fallback taken after the refused link.
    return versions.KeepReplaced(mirror.Get(), u"root.txt", u"root.txt") == QORSetAside::Moved ? 0
                                                                                               : 2;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(Exists(temp_.Native("user/mirror/root.txt")));
  EXPECT_EQ(ContentOf(temp_.Native("user/versions/") + kRunName + "/root.txt"), "old");
}

// Only directories named as run folders and older than the days given go, with
// all they hold; a link is removed as a link, and this run's folder stays.
TEST_F(VersionsFolder, RemovesOnlyRunFoldersOlderThanTheDaysGiven) {
  temp_.MakeDir("outside");
  temp_.MakeFile("outside/keep", "keep");
  temp_.MakeDir("versions", 0700);
  // Three old runs, one with a suffix, each holding a nested file and a link that leads out to
  // outside.
  for (const char* old : {"2026-01-01 120000", "2026-01-10 120000 (2)", "2026-01-18 115959"}) {
    temp_.MakeDir(std::string("versions/") + old);
    temp_.MakeDir(std::string("versions/") + old + "/deep");
    temp_.MakeFile(std::string("versions/") + old + "/deep/file", "x");
    temp_.MakeLink(std::string("versions/") + old + "/deep/to-outside", temp_.Native("outside"));
  }
  temp_.MakeDir("versions/2026-01-18 120000");  // exactly 7 days: not older
  temp_.MakeDir("versions/2026-01-24 000000");
  temp_.MakeDir("versions/notes");
  temp_.MakeFile("versions/2026-01-02 000000", "a file with the name of a run folder");
  temp_.MakeLink("versions/2026-01-03 000000", temp_.Native("outside"));
  temp_.MakeFile("mirror/kept-now");

  QORVersionsFolder versions;
  // This run's start lies well before the cutoff, so the run folder made by the move below looks
  // old by its name and must still stay.
  ASSERT_TRUE(versions.Open(temp_.Wide("versions"), At(2026, 1, 5, 0, 0, 0)));
  const QORScopedFile mirror = DirectoryHandle(temp_.Native("mirror"));
  ASSERT_EQ(versions.MoveEntry(mirror.Get(), u"kept-now", u"kept-now"), QORSetAside::Moved);

  // The cutoff is seven days before the given now. Of the two folders stamped on the cutoff day,
  // 115959 goes and 120000 stays.
  QORVersionsFolder::Removal removal = versions.RemoveRunsOlderThan(7, At(2026, 1, 25, 12, 0, 0));
  // The order of removal is not fixed, so the names are sorted before they are compared.
  std::sort(removal.Removed.begin(), removal.Removed.end());
  EXPECT_EQ(removal.Removed,
            (std::vector<std::u16string>{u"2026-01-01 120000", u"2026-01-10 120000 (2)",
                                         u"2026-01-18 115959"}));
  EXPECT_TRUE(removal.Failed.empty());
  // Stays: the two not old enough, a non-run name, a file and a link that both carry run names,
  // and this run's folder.
  for (const char* stays : {"2026-01-18 120000", "2026-01-24 000000", "notes", "2026-01-02 000000",
                            "2026-01-03 000000", "2026-01-05 000000"}) {
    EXPECT_TRUE(Exists(temp_.Native(std::string("versions/") + stays))) << stays;
  }
  EXPECT_FALSE(Exists(temp_.Native("versions/2026-01-01 120000")));
  // The link inside an old run was removed as a link, so what it pointed to survives. The
  // top-level link with a run name is left alone.
  EXPECT_EQ(ContentOf(temp_.Native("outside/keep")), "keep");
  EXPECT_EQ(LinkTarget(temp_.Native("versions/2026-01-03 000000")), temp_.Native("outside"));
}

// A user who is not root removes its old run folders even where they hold
// directories kept with bits that deny writing.
TEST_F(VersionsFolder, RemovesOldRunFoldersThatDenyTheirOwner) {
  temp_.MakeDir("user", 0755);
  ASSERT_EQ(chown(temp_.Native("user").c_str(), kNobody, kNobody), 0);
  const std::string run = temp_.Native("user/2020-01-01 000000");
  const int code = RunUnprivileged([&] {
    // As the owner, the run makes an inner directory of mode 0 and a run folder of mode 0500, so
    // neither can be listed or written as they stand.
    if (mkdir(run.c_str(), 0700) != 0 || mkdir((run + "/closed").c_str(), 0700) != 0) return 1;
    const int file = open((run + "/closed/file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0400);
    if (file < 0) return 2;
    close(file);
    if (chmod((run + "/closed").c_str(), 0) != 0 || chmod(run.c_str(), 0500) != 0) return 3;
    QORVersionsFolder versions;
    if (!versions.Open(temp_.Wide("user"), At(2026, 1, 1, 0, 0, 0))) return 4;
    // The 2020 run folder is more than one day old, so it must be reported removed, with no
    // failures.
    const QORVersionsFolder::Removal removal =
        versions.RemoveRunsOlderThan(1, At(2026, 1, 1, 0, 0, 0));
    return removal.Removed.size() == 1 && removal.Failed.empty() ? 0 : 5;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(Exists(run));
}

}  // namespace
