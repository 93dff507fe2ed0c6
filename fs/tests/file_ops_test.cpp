/*
 * Tests for the file-operation layer: how attributes map onto entries, existence checks, opening,
 * creating and deleting files, links, directory creation, handle I/O and times. Each FileOps test
 * builds entries in its own temporary tree through TempDir and passes wide paths made by Wide to
 * the QOR functions. It then checks the result twice: through the QOR functions, and directly with
 * POSIX calls on the native path, so a mapping cannot merely agree with itself. Most cases build
 * only without _WIN32. Link replacement, paths holding a NUL, ForceDirsResults and handle
 * operations build on both platforms. Tests that need root, links or a disk-backed folder skip
 * themselves when these are missing.
 */
#include "fs/file_ops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fs/tests/temp_tree.h"

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#endif

namespace {

using qor_test::TempDir;

// A fixture only so that each test gets a fresh TempDir; nothing is shared between tests.
class FileOps : public ::testing::Test {
 protected:
  TempDir temp_;
};

// Owner bits, links, FIFOs, sockets, devices and byte names: what the POSIX
// backend maps onto the design (the Windows backend has its own cases in
// file_ops_win32_test.cpp).
#ifndef _WIN32
using qor_test::ContentOf;
using qor_test::Exists;
using qor_test::MakeSocket;
using qor_test::Watchdog;

// Uses lstat, so a link reports its own mode and not its target's. The 07777 mask drops the
// file-type bits and keeps the permission, setuid, setgid and sticky bits. A failed lstat records
// a test failure but still returns the masked zero-filled mode.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Covers every entry type the POSIX side can meet. Leading dot gives Hidden, except for "." and
// "..". A missing owner write bit gives ReadOnly. FIFOs, sockets and devices give System. Any link
// gives ReparsePoint alone, never the Directory or ReadOnly of its target.
TEST_F(FileOps, AttributesOfEveryKindOfEntry) {
  temp_.MakeFile("plain", "x");
  temp_.MakeFile("readonly", "x", 0444);
  // 0464 gives the owner read only (4) while the group may write (6), and the result is still
  // ReadOnly: group and other bits are ignored.
  temp_.MakeFile("groupwrite-only", "x", 0464);  // only the owner's bit counts
  temp_.MakeFile(".hidden");
  temp_.MakeFile(".hidden-readonly", "", 0400);
  temp_.MakeDir("dir");
  temp_.MakeDir("readonly-dir", 0555);
  temp_.MakeDir(".hidden-dir");
  temp_.MakeFifo("fifo");
  temp_.MakeLink("link", "plain");
  temp_.MakeLink(".hidden-link", "plain");
  temp_.MakeLink("dir-link", "dir");
  temp_.MakeLink("dangling", "nowhere");
  temp_.MakeLink("readonly-link", "readonly");
  int socketFd = -1;
  // The socket's descriptor stays open until the end of the test and is closed after the table has
  // been checked.
  MakeSocket(temp_.Native("socket"), &socketFd);
  struct Row {
    std::u16string Path;
    std::uint32_t Expected;
  };
  // Both "missing" and the empty path yield kQORInvalidAttributes rather than a zero mask, so
  // callers can tell "no entry" from "plain file".
  const Row table[] = {
      {temp_.Wide("plain"), 0},
      {temp_.Wide("readonly"), kQORAttrReadOnly},
      {temp_.Wide("groupwrite-only"), kQORAttrReadOnly},
      {temp_.Wide(".hidden"), kQORAttrHidden},
      {temp_.Wide(".hidden-readonly"), kQORAttrHidden | kQORAttrReadOnly},
      {temp_.Wide("dir"), kQORAttrDirectory},
      {temp_.Wide("dir/"), kQORAttrDirectory},
      {temp_.Wide("readonly-dir"), kQORAttrDirectory | kQORAttrReadOnly},
      {temp_.Wide(".hidden-dir"), kQORAttrDirectory | kQORAttrHidden},
      {temp_.Wide(".hidden-dir/"), kQORAttrDirectory | kQORAttrHidden},
      {temp_.Wide("fifo"), kQORAttrSystem},
      {temp_.Wide("socket"), kQORAttrSystem},
      {u"/dev/null", kQORAttrSystem},
      {temp_.Wide("link"), kQORAttrReparsePoint},
      {temp_.Wide(".hidden-link"), kQORAttrReparsePoint | kQORAttrHidden},
      {temp_.Wide("dir-link"), kQORAttrReparsePoint},
      {temp_.Wide("dangling"), kQORAttrReparsePoint},
      {temp_.Wide("readonly-link"), kQORAttrReparsePoint},
      {temp_.Wide("dir/."), kQORAttrDirectory},  // "." and ".." are not hidden
      {temp_.Wide("dir/.."), kQORAttrDirectory},
      {temp_.Wide("missing"), kQORInvalidAttributes},
      {temp_.Wide("plain/"), 0},  // trailing separators name the entry itself
      {temp_.Wide("link/"), kQORAttrReparsePoint},
      {temp_.Wide("dir-link//"), kQORAttrReparsePoint},
      {u"/", kQORAttrDirectory},
      {u"//", kQORAttrDirectory},
      {u"", kQORInvalidAttributes},
  };
  for (const Row& row : table) {
    EXPECT_EQ(QORGetAttr(row.Path), row.Expected) << QORToNativeName(row.Path);
  }
  close(socketFd);
}

// QORFileExists is true for anything that is not a real directory, links included, and a dangling
// link counts. QORDirExists follows links, so "dir-link" answers true to both.
TEST_F(FileOps, ExistenceOfFilesAndDirectories) {
  temp_.MakeFile("file");
  temp_.MakeDir("dir");
  temp_.MakeLink("dir-link", "dir");
  temp_.MakeLink("file-link", "file");
  temp_.MakeLink("dangling", "nowhere");
  temp_.MakeFifo("fifo");
  struct Row {
    std::u16string Path;
    bool File, Directory;
  };
  const Row table[] = {
      {temp_.Wide("file"), true, false},
      {temp_.Wide("file/"), true, false},
      {temp_.Wide("dir"), false, true},
      {temp_.Wide("dir/"), false, true},
      {temp_.Wide("dir//"), false, true},
      {temp_.Wide("dir-link"), true, true},   // the link is a file; it leads to a directory
      {temp_.Wide("dir-link/"), true, true},  // the link itself, still leading to a directory
      {temp_.Wide("file-link"), true, false},
      {temp_.Wide("dangling"), true, false},
      {temp_.Wide("fifo"), true, false},
      {temp_.Wide("missing"), false, false},
      {u"/", false, true},
      {u"", false, false},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(QORToNativeName(row.Path));
    EXPECT_EQ(QORFileExists(row.Path), row.File);
    EXPECT_EQ(QORDirExists(row.Path), row.Directory);
  }
}

// Only the owner write bit (0200) moves. Setting ReadOnly on 0754 gives 0754 & ~0200 = 0554.
// Clearing it gives 0554 | 0200 = 0754 again. Hidden and System are accepted without effect, since
// no mode bit stands for them.
TEST_F(FileOps, SetAttrMapsReadOnlyOntoTheOwnerWriteBitOnly) {
  temp_.MakeFile("file", "", 0754);
  ASSERT_TRUE(QORSetAttr(temp_.Wide("file"), kQORAttrReadOnly | kQORAttrHidden));
  EXPECT_EQ(ModeOf(temp_.Native("file")), 0554u);
  EXPECT_EQ(QORGetAttr(temp_.Wide("file")), kQORAttrReadOnly);  // hidden cannot be set
  ASSERT_TRUE(QORSetAttr(temp_.Wide("file"), kQORAttrSystem));
  EXPECT_EQ(ModeOf(temp_.Native("file")), 0754u);
  ASSERT_TRUE(QORSetAttr(temp_.Wide("file"), 0));
  EXPECT_EQ(ModeOf(temp_.Native("file")), 0754u);

  temp_.MakeDir("dir", 0755);
  // 0755 with ReadOnly gives 0555. The later call without ReadOnly restores exactly 0755, so group
  // and other bits are never touched.
  ASSERT_TRUE(QORSetAttr(temp_.Wide("dir"), kQORAttrDirectory | kQORAttrReadOnly));
  EXPECT_EQ(ModeOf(temp_.Native("dir")), 0555u);
  ASSERT_TRUE(QORSetAttr(temp_.Wide("dir"), kQORAttrDirectory));
  EXPECT_EQ(ModeOf(temp_.Native("dir")), 0755u);

  // On a link nothing changes, neither the link nor its target.
  temp_.MakeFile("target", "", 0444);
  temp_.MakeLink("link", "target");
  // Success with no effect. The target stays 0444 although the attributes asked for would have
  // made it writable.
  EXPECT_TRUE(QORSetAttr(temp_.Wide("link"), 0));
  EXPECT_EQ(ModeOf(temp_.Native("target")), 0444u);
  EXPECT_TRUE(QORSetAttr(temp_.Wide("link"), kQORAttrReadOnly));

  EXPECT_FALSE(QORSetAttr(temp_.Wide("missing"), 0));
  temp_.MakeLink("dangling", "nowhere");
  // A dangling link is still an entry, so SetAttr reports success. The check below proves nothing
  // was created at the place the link points to.
  EXPECT_TRUE(QORSetAttr(temp_.Wide("dangling"), 0));
  EXPECT_FALSE(Exists(temp_.Native("nowhere")));
}

// "link/" makes the system resolve the link; the attribute calls must still
// see and change the link itself, never the directory or file it leads to.
TEST_F(FileOps, TrailingSeparatorsNeverReachALinksTarget) {
  temp_.MakeDir("target-dir", 0555);
  temp_.MakeFile("target-file", "x", 0444);
  temp_.MakeLink("dir-link", "target-dir");
  temp_.MakeLink("file-link", "target-file");
  const struct {
    const char* Link;
    const char* Target;
    mode_t Mode;
  } kLinks[] = {{"dir-link", "target-dir", 0555}, {"file-link", "target-file", 0444}};
  // Every link is tried with one and with two trailing separators, since either makes a plain
  // system call resolve the link.
  for (const auto& row : kLinks) {
    for (const char* separators : {"/", "//"}) {
      const std::u16string path = temp_.Wide(std::string(row.Link) + separators);
      SCOPED_TRACE(QORToNativeName(path));
      EXPECT_EQ(QORGetAttr(path), kQORAttrReparsePoint);
      // A call that reached the target would turn its owner write bit on, and the mode check two
      // lines down would catch it.
      EXPECT_TRUE(QORSetAttr(path, 0));  // would make the target writable
      EXPECT_TRUE(QORSetAttr(path, kQORAttrDirectory));
      EXPECT_EQ(ModeOf(temp_.Native(row.Target)), row.Mode);
      EXPECT_TRUE(QORFileExists(path));
      std::u16string target;
      EXPECT_TRUE(QORReadLink(path, &target));
      // QORReadLink through "link/" still reads the link's own target text.
      EXPECT_EQ(QORToNativeName(target), row.Target);
    }
  }
  // A real directory with a trailing separator is still the directory.
  ASSERT_TRUE(QORSetAttr(temp_.Wide("target-dir/"), kQORAttrDirectory));
  // For a real directory the trailing separator is harmless, and dropping ReadOnly restores the
  // owner write bit: 0555 becomes 0755.
  EXPECT_EQ(ModeOf(temp_.Native("target-dir")), 0755u);
}

// Opening for writing is expected to set the owner write bit of a read-only file first, and to
// leave it set afterwards. Opening for reading changes nothing.
TEST_F(FileOps, OpenForWritingClearsProtectionAndOpenForReadingLeavesIt) {
  temp_.MakeFile("readonly", "content", 0444);
  temp_.MakeFile(".hidden-readonly", "content", 0440);
  {
    const QORScopedFile reading(QORFileOpen(temp_.Wide("readonly"), false));
    ASSERT_TRUE(reading.Valid());
    EXPECT_EQ(ModeOf(temp_.Native("readonly")), 0444u);
    char buffer[16];
    EXPECT_EQ(QORFileRead(reading.Get(), buffer, sizeof buffer), 7);
    EXPECT_EQ(QORFileWrite(reading.Get(), "x", 1), -1);  // opened for reading only
  }
  for (const char* name : {"readonly", ".hidden-readonly"}) {
    SCOPED_TRACE(name);
    const QORScopedFile writing(QORFileOpen(temp_.Wide(name), true));
    ASSERT_TRUE(writing.Valid());
    EXPECT_EQ(ModeOf(temp_.Native(name)) & S_IWUSR, S_IWUSR);
    // Writing "CON" at offset 0 overwrites the first three bytes of "content", so re-reading from
    // the start returns "CONtent" with the length unchanged.
    EXPECT_EQ(QORFileWrite(writing.Get(), "CON", 3), 3);
    EXPECT_EQ(QORFileSeek(writing.Get(), 0), 0);
    char buffer[16];
    EXPECT_EQ(QORFileRead(writing.Get(), buffer, sizeof buffer), 7);
    EXPECT_EQ(std::string(buffer, 7), "CONtent");
  }
  EXPECT_EQ(QORFileOpen(temp_.Wide("missing"), true), kQORInvalidHandle);
  EXPECT_EQ(QORFileOpen(temp_.Wide("missing"), false), kQORInvalidHandle);
}

// Run as root, the file stays owned by root. The unprivileged child then cannot chmod it, so
// QORFileOpen must fail rather than open anyway. Return codes 1 and 2 tell which of the two checks
// failed.
TEST_F(FileOps, OpenForWritingFailsWhenProtectionCannotBeCleared) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
  temp_.MakeFile("owned-by-root", "content", 0444);
  temp_.MakeFile("writable", "content", 0666);
  const std::u16string owned = temp_.Wide("owned-by-root");
  const std::u16string writable = temp_.Wide("writable");
  const int code = qor_test::RunUnprivileged([&] {
    if (QORFileOpen(owned, true) != kQORInvalidHandle) return 1;  // chmod refused: no open
    if (QORFileOpen(writable, true) == kQORInvalidHandle) return 2;
    return 0;
  });
  EXPECT_EQ(code, 0);
  // The failed attempt leaves the mode at 0444.
  EXPECT_EQ(ModeOf(temp_.Native("owned-by-root")), 0444u);
}

// Directories, FIFOs (directly or through a link), sockets, dangling links and /dev/null are all
// refused in both modes. Only a regular file, possibly reached through a link, is handed out.
TEST_F(FileOps, OpenGivesOnlyRegularFilesAndNeverBlocks) {
  const Watchdog watchdog;
  temp_.MakeFile("file", "data");
  temp_.MakeDir("dir");
  temp_.MakeFifo("fifo");
  temp_.MakeLink("fifo-link", "fifo");
  temp_.MakeLink("file-link", "file");
  temp_.MakeLink("dangling", "nowhere");
  // Making the FIFO 0444 means a writing open would first have to clear its protection. The mode
  // check at the end shows that a refused open never did.
  ASSERT_EQ(chmod(temp_.Native("fifo").c_str(), 0444), 0);
  int socketFd = -1;
  MakeSocket(temp_.Native("socket"), &socketFd);
  for (const bool forWrite : {false, true}) {
    SCOPED_TRACE(forWrite ? "write" : "read");
    for (const char* name : {"dir", "fifo", "fifo-link", "socket", "dangling"}) {
      EXPECT_EQ(QORFileOpen(temp_.Wide(name), forWrite), kQORInvalidHandle) << name;
    }
    EXPECT_EQ(QORFileOpen(u"/dev/null", forWrite), kQORInvalidHandle);
    // A link to a file is read as the file.
    const QORScopedFile viaLink(QORFileOpen(temp_.Wide("file-link"), forWrite));
    ASSERT_TRUE(viaLink.Valid());
    char buffer[8];
    EXPECT_EQ(QORFileRead(viaLink.Get(), buffer, sizeof buffer), 4);
    // Transfers block as usual once open.
    EXPECT_EQ(fcntl(viaLink.Get(), F_GETFL) & O_NONBLOCK, 0);
    // The descriptor is opened blocking and close-on-exec, whatever flags were used while the type
    // was being checked.
    EXPECT_NE(fcntl(viaLink.Get(), F_GETFD) & FD_CLOEXEC, 0);
  }
  // A refused FIFO keeps its mode.
  EXPECT_EQ(ModeOf(temp_.Native("fifo")), 0444u);
  close(socketFd);
}

// A device's driver runs when the device is opened, and a FIFO opened for
// reading without a writer would only give nothing: the type is checked
// before anything is opened. inotify reports every open of a watched entry,
// so an open that should not have happened cannot pass unseen.
TEST_F(FileOps, OpenRefusesSpecialEntriesWithoutOpeningThem) {
  // With IN_NONBLOCK, the drain loop below ends when read fails because no event is left.
  const Watchdog watchdog;
  temp_.MakeFifo("fifo");
  temp_.MakeLink("fifo-link", "fifo");
  std::vector<std::string> refused = {"fifo", "fifo-link"};
  // A copy of /dev/null in the tree; mknod needs root (or CAP_MKNOD).
  if (mknod(temp_.Native("device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    temp_.MakeLink("device-link", "device");
    refused.insert(refused.end(), {"device", "device-link"});
  }
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  for (const std::string& name : refused) {
    // inotify_add_watch follows links, so the watch on a link lands on its target. A second watch
    // on the same inode returns the same watch descriptor, so one open still gives one event.
    ASSERT_GE(inotify_add_watch(watch, temp_.Native(name).c_str(), IN_OPEN), 0) << name;
  }
  // Returns how many IN_OPEN events are queued and consumes them, so each later call counts only
  // the opens since the previous one. Each event record is sizeof(inotify_event) plus its name
  // length.
  const auto opensSeen = [watch] {
    alignas(inotify_event) char events[4096];
    int seen = 0;
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if ((event->mask & IN_OPEN) != 0) ++seen;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return seen;
  };

  for (const std::string& name : refused) {
    for (const bool forWrite : {false, true}) {
      SCOPED_TRACE(name + (forWrite ? " for writing" : " for reading"));
      EXPECT_EQ(QORFileOpen(temp_.Wide(name), forWrite), kQORInvalidHandle);
      // Zero events after every refused open proves the entry's type was judged before any open
      // touched it.
      EXPECT_EQ(opensSeen(), 0);
    }
  }
  // The watch does see an open: a reader of the FIFO that cannot block.
  const int reader = open(temp_.Native("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  close(reader);
  EXPECT_EQ(opensSeen(), 1);
  close(watch);
}

// Target texts are stored byte for byte, with no normalisation. This includes bytes that are not
// UTF-8, a newline, and an absolute or dangling target. Each one is checked against readlink
// directly and after a round trip through QORReadLink.
TEST_F(FileOps, LinksAreReadAndMadeWithTheirTargetTextsUnchanged) {
  const std::string kTargets[] = {"relative/name", "../up/and/over", "/absolute/path",
                                  "caf\xE9-\xFF",  "line\nbreak",    "dangling-for-sure"};
  int k = 0;
  for (const std::string& target : kTargets) {
    SCOPED_TRACE(target);
    const std::string name = "link" + std::to_string(k++);
    ASSERT_TRUE(QORCreateLink(QORFromNativeName(target), temp_.Wide(name)));
    char bytes[256];
    const ssize_t length = readlink(temp_.Native(name).c_str(), bytes, sizeof bytes);
    EXPECT_EQ(std::string(bytes, length > 0 ? static_cast<std::size_t>(length) : 0), target);
    std::u16string back;
    ASSERT_TRUE(QORReadLink(temp_.Wide(name), &back));
    EXPECT_EQ(QORToNativeName(back), target);
  }
  // A target longer than the first guess of its length.
  const std::string longTarget(3000, 't');
  // 3000 bytes is more than the 256-byte buffer used for the direct readlink check above.
  // QORReadLink must still return the whole text.
  ASSERT_TRUE(QORCreateLink(QORFromNativeName(longTarget), temp_.Wide("long")));
  std::u16string back;
  ASSERT_TRUE(QORReadLink(temp_.Wide("long"), &back));
  EXPECT_EQ(QORToNativeName(back), longTarget);

  // Nothing is made where anything is, and only links have a target.
  temp_.MakeFile("file", "keep");
  temp_.MakeDir("dir");
  // QORCreateLink refuses whenever the name is already taken, whether by a file, a directory or a
  // link. QORReadLink succeeds only on "link0", the one real link among these names.
  for (const char* name : {"file", "dir", "link0", "missing"}) {
    SCOPED_TRACE(name);
    if (std::string_view(name) != "missing") {
      EXPECT_FALSE(QORCreateLink(u"other", temp_.Wide(name)));
    }
    std::u16string target = u"unchanged";
    EXPECT_EQ(QORReadLink(temp_.Wide(name), &target), std::string_view(name) == "link0");
  }
  // An empty target and a missing parent directory are both refused.
  EXPECT_FALSE(QORCreateLink(u"", temp_.Wide("empty-target")));
  EXPECT_FALSE(QORCreateLink(u"t", temp_.Wide("missing-dir/link")));
  EXPECT_EQ(ContentOf(temp_.Native("file")), "keep");
}

#endif

// QORReplaceLink moves the source link over an existing destination link. After the move the
// destination reads the new target and the source name is gone.
TEST_F(FileOps, ReplaceLinkReplacesOnlyALink) {
  QOR_SKIP_WITHOUT_LINKS();
  temp_.MakeFile("file", "keep");
  temp_.MakeDir("dir");
  temp_.MakeLink("old", "old-target");
  temp_.MakeLink("new", "new-target");
  ASSERT_TRUE(QORReplaceLink(temp_.Wide("new"), temp_.Wide("old")));
  std::u16string target;
  ASSERT_TRUE(QORReadLink(temp_.Wide("old"), &target));
  EXPECT_EQ(target, u"new-target");
  EXPECT_FALSE(temp_.Exists("new"));

  temp_.MakeLink("another", "another-target");
  // A destination that is a file, a directory or nothing is refused. Each time the source link
  // must survive, still readable.
  for (const char* dest : {"file", "dir", "missing"}) {
    SCOPED_TRACE(dest);
    EXPECT_FALSE(QORReplaceLink(temp_.Wide("another"), temp_.Wide(dest)));
    EXPECT_TRUE(QORReadLink(temp_.Wide("another"), &target));
  }
  EXPECT_EQ(temp_.ContentOf("file"), "keep");
  EXPECT_TRUE(QORDirExists(temp_.Wide("dir")));
  EXPECT_FALSE(temp_.Exists("missing"));
  // Only a link is moved: a file never replaces a link.
  EXPECT_FALSE(QORReplaceLink(temp_.Wide("file"), temp_.Wide("old")));
  EXPECT_EQ(temp_.ContentOf("file"), "keep");
  EXPECT_TRUE(QORReadLink(temp_.Wide("old"), &target));
}

#ifndef _WIN32
// QORSetLinkTime and QORCopyLinkOwner act on the link itself, as lstat sees it; the target's time
// and owner stay put.
TEST_F(FileOps, LinkTimeAndOwnerAreTheLinksOwn) {
  temp_.MakeFile("target", "x");
  temp_.MakeLink("source", "target");
  temp_.MakeLink("dest", "target");
  struct stat before {};
  ASSERT_EQ(stat(temp_.Native("target").c_str(), &before), 0);

  // 2023-11-14 22:13:20.1234567 UTC.
  ASSERT_TRUE(QORSetLinkTime(temp_.Wide("dest"), 133444736001234567ULL));
  struct stat link {};
  ASSERT_EQ(lstat(temp_.Native("dest").c_str(), &link), 0);
  EXPECT_EQ(link.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(link.st_mtim.tv_nsec, 123456700);
  struct stat after {};
  ASSERT_EQ(stat(temp_.Native("target").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_FALSE(QORSetLinkTime(temp_.Wide("missing"), 133444736001234567ULL));

  // Everything above already counts; the skip only drops the ownership half when not run as root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link away";
  ASSERT_EQ(lchown(temp_.Native("source").c_str(), 65534, 65534), 0);
  ASSERT_TRUE(QORCopyLinkOwner(temp_.Wide("source"), temp_.Wide("dest")));
  ASSERT_EQ(lstat(temp_.Native("dest").c_str(), &link), 0);
  EXPECT_EQ(link.st_uid, 65534u);
  EXPECT_EQ(link.st_gid, 65534u);
  ASSERT_EQ(stat(temp_.Native("target").c_str(), &after), 0);
  // The target still belongs to root, so only the link was given the copied owner.
  EXPECT_EQ(after.st_uid, 0u);
  EXPECT_FALSE(QORCopyLinkOwner(temp_.Wide("target"), temp_.Wide("dest")));  // not a link

  // Without root, owners are left as they are and that is no failure.
  ASSERT_EQ(lchown(temp_.Native("source").c_str(), 0, 0), 0);
  const std::u16string source = temp_.Wide("source");
  const std::u16string dest = temp_.Wide("dest");
  EXPECT_EQ(qor_test::RunUnprivileged([&] { return QORCopyLinkOwner(source, dest) ? 0 : 1; }), 0);
  ASSERT_EQ(lstat(temp_.Native("dest").c_str(), &link), 0);
  EXPECT_EQ(link.st_uid, 65534u);
}

// QORFileCreate truncates an existing regular file. It refuses links, whether live or dangling, as
// well as FIFOs and directories. It never follows a link to write or create what the link points
// to.
TEST_F(FileOps, CreateTruncatesAndNeverWritesThroughALink) {
  const Watchdog watchdog;
  temp_.MakeFile("existing", "old content");
  {
    const QORScopedFile created(QORFileCreate(temp_.Wide("existing")));
    ASSERT_TRUE(created.Valid());
    EXPECT_EQ(QORFileSeekEnd(created.Get()), 0);
  }
  EXPECT_EQ(ContentOf(temp_.Native("existing")), "");

  // umask 027 strips group write and every bit for others. So the created file's mode of 0640
  // shows that QORFileCreate leaves the umask to the system.
  const mode_t previous = umask(027);
  {
    const QORScopedFile created(QORFileCreate(temp_.Wide("new")));
    ASSERT_TRUE(created.Valid());
    EXPECT_EQ(QORFileWrite(created.Get(), "abc", 3), 3);
    EXPECT_NE(fcntl(created.Get(), F_GETFD) & FD_CLOEXEC, 0);
  }
  umask(previous);
  EXPECT_EQ(ModeOf(temp_.Native("new")), 0640u);
  EXPECT_EQ(ContentOf(temp_.Native("new")), "abc");

  temp_.MakeFile("outside", "keep");
  temp_.MakeLink("link", "outside");
  temp_.MakeLink("dangling", "would-be-created");
  temp_.MakeFifo("fifo");
  temp_.MakeDir("dir");
  for (const char* name : {"link", "dangling", "fifo", "dir"}) {
    EXPECT_EQ(QORFileCreate(temp_.Wide(name)), kQORInvalidHandle) << name;
  }
  EXPECT_EQ(ContentOf(temp_.Native("outside")), "keep");
  // The dangling link's target name must not have been created through the link.
  EXPECT_FALSE(Exists(temp_.Native("would-be-created")));
  EXPECT_EQ(QORFileCreate(temp_.Wide("missing-dir/file")), kQORInvalidHandle);
}

// Names are passed through as raw bytes, including sequences that are not UTF-8 and names with
// control characters or a trailing space. ContentOf on the native name proves the file landed
// under exactly those bytes.
TEST_F(FileOps, NamesThatAreNotUtf8OrHoldNewlinesWork) {
  for (const std::string name :
       {"caf\xE9", "\xFF\xFE", "ok\xC3", "\xED\xA0\x80", "line\nbreak", "tab\tand space "}) {
    SCOPED_TRACE(name);
    const std::u16string path = temp_.Wide(name);
    {
      const QORScopedFile created(QORFileCreate(path));
      ASSERT_TRUE(created.Valid());
      EXPECT_EQ(QORFileWrite(created.Get(), name.data(), static_cast<std::int64_t>(name.size())),
                static_cast<std::int64_t>(name.size()));
    }
    EXPECT_EQ(ContentOf(temp_.Native(name)), name);  // the very bytes on disk
    EXPECT_TRUE(QORFileExists(path));
    EXPECT_TRUE(QORScopedFile(QORFileOpen(path, false)).Valid());
    EXPECT_TRUE(QORFileDelete(path));
    EXPECT_FALSE(Exists(temp_.Native(name)));

    EXPECT_TRUE(QORDirCreate(path));
    EXPECT_TRUE(QORDirExists(path));
    EXPECT_TRUE(QORDirRemove(path));
  }
}

#endif

// An embedded NUL would cut the path to "victim" if it reached a C string. Every call must refuse
// instead.
TEST_F(FileOps, PathWithANulCodeUnitNamesNothing) {
  temp_.MakeFile("victim", "keep");
  temp_.MakeDir("victim-dir");
  const std::u16string base = temp_.Wide("victim");
  const std::u16string cut = base + std::u16string(1, u'\0') + u"suffix";
  const std::u16string cutDir = temp_.Wide("victim-dir") + std::u16string(1, u'\0') + u"x";
  EXPECT_FALSE(QORFileDelete(cut));
  EXPECT_FALSE(QORDirRemove(cutDir));
  EXPECT_EQ(QORFileCreate(cut), kQORInvalidHandle);
  EXPECT_EQ(QORFileOpen(cut, true), kQORInvalidHandle);
  EXPECT_EQ(QORGetAttr(cut), kQORInvalidAttributes);
  EXPECT_FALSE(QORSetAttr(cut, kQORAttrReadOnly));
  EXPECT_FALSE(QORFileExists(cut));
  EXPECT_FALSE(QORDirExists(cutDir));
  EXPECT_EQ(temp_.ContentOf("victim"), "keep");
  // Had SetAttr been cut at the NUL, "victim" would now be read-only.
  EXPECT_NE(QORGetAttr(temp_.Wide("victim")) & kQORAttrReadOnly, kQORAttrReadOnly);
  EXPECT_TRUE(temp_.Exists("victim-dir"));
}

#ifndef _WIN32
// Deleting a link removes the link and leaves its target, even when the target is a directory. A
// read-only file can still be deleted. QORFileDelete refuses directories, and QORDirRemove refuses
// files and non-empty directories.
TEST_F(FileOps, DeleteAndRemoveActOnTheEntryItself) {
  temp_.MakeDir("dir");
  temp_.MakeFile("dir/inside", "x");
  temp_.MakeFile("target", "x");
  temp_.MakeLink("file-link", "target");
  temp_.MakeLink("dir-link", "dir");
  temp_.MakeFile("readonly", "", 0444);
  EXPECT_TRUE(QORFileDelete(temp_.Wide("file-link")));
  EXPECT_TRUE(QORFileDelete(temp_.Wide("dir-link")));
  EXPECT_TRUE(Exists(temp_.Native("target")));
  EXPECT_TRUE(Exists(temp_.Native("dir/inside")));
  EXPECT_TRUE(QORFileDelete(temp_.Wide("readonly")));

  EXPECT_FALSE(QORFileDelete(temp_.Wide("dir")));
  EXPECT_FALSE(QORFileDelete(temp_.Wide("missing")));
  EXPECT_FALSE(QORDirRemove(temp_.Wide("dir")));  // not empty
  EXPECT_FALSE(QORDirRemove(temp_.Wide("target")));
  EXPECT_TRUE(QORFileDelete(temp_.Wide("dir/inside")));
  EXPECT_TRUE(QORDirRemove(temp_.Wide("dir")));

  EXPECT_TRUE(QORDirCreate(temp_.Wide("new")));
  // Creating an existing directory fails, and so does creating one whose parent is missing. Only
  // QORForceDirs makes parents.
  EXPECT_FALSE(QORDirCreate(temp_.Wide("new")));
  EXPECT_FALSE(QORDirCreate(temp_.Wide("missing/child")));
}

#endif

// An empty path fails. The root, or a directory that already exists (with or without a trailing
// separator), succeeds without change. Missing levels are made from the outermost down.
TEST_F(FileOps, ForceDirsResults) {
  temp_.MakeDir("a");
  temp_.MakeFile("file");
  EXPECT_FALSE(QORForceDirs(u""));
  EXPECT_TRUE(QORForceDirs(std::filesystem::current_path().root_path().u16string()));
  EXPECT_TRUE(QORForceDirs(temp_.Wide("a")));
  EXPECT_TRUE(QORForceDirs(temp_.Wide("a/")));

  EXPECT_TRUE(QORForceDirs(temp_.Wide("a/b/c")));
  EXPECT_TRUE(QORDirExists(temp_.Wide("a/b/c")));

  // A trailing separator: made through the parent, then created again, which fails.
  EXPECT_FALSE(QORForceDirs(temp_.Wide("x/y/")));
  EXPECT_TRUE(QORDirExists(temp_.Wide("x/y")));

  // A file in the way: nothing can be made below it.
  EXPECT_FALSE(QORForceDirs(temp_.Wide("file/sub/deeper")));
  EXPECT_FALSE(temp_.Exists("file/sub"));

  // A relative path stops at its start, relative to the current directory.
  const std::filesystem::path previous = std::filesystem::current_path();
  // QORForceDirs runs with the current directory switched to the tree, and the previous one is
  // restored before any check. A failing expectation therefore cannot leave the process elsewhere.
  std::filesystem::current_path(std::filesystem::path(temp_.Wide()));
  const bool relative = QORForceDirs(qor_test::Separated(u"rel/one/two"));
  std::filesystem::current_path(previous);
  EXPECT_TRUE(relative);
  EXPECT_TRUE(temp_.Exists("rel/one/two"));
}

// Uses 3 MiB + 17 bytes, so a transfer done in blocks must handle a tail. Byte i holds i × 7,
// truncated to char, which makes a misplaced block show up in the comparison.
TEST_F(FileOps, HandleOperations) {
  const QORScopedFile file(QORFileCreate(temp_.Wide("file")));
  ASSERT_TRUE(file.Valid());
  std::vector<char> data(3 * 1024 * 1024 + 17);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  const auto size = static_cast<std::int64_t>(data.size());
  EXPECT_EQ(QORFileWrite(file.Get(), data.data(), size), size);
  EXPECT_EQ(QORFileSeekEnd(file.Get()), size);
  EXPECT_EQ(QORFileSeek(file.Get(), 0), 0);
  std::vector<char> back(data.size() + 100);
  // Asking for 100 bytes past the end yields exactly the file size. A read is short only when the
  // end of the file is reached.
  EXPECT_EQ(QORFileRead(file.Get(), back.data(), size + 100), size);  // short only at the end
  back.resize(data.size());
  EXPECT_EQ(back, data);
  EXPECT_EQ(QORFileRead(file.Get(), back.data(), 10), 0);
  EXPECT_EQ(QORFileRead(file.Get(), back.data(), 0), 0);
  // A negative count, or a seek to a negative position, returns -1. A zero count returns 0 just as
  // a read at the end does.
  EXPECT_EQ(QORFileRead(file.Get(), back.data(), -1), -1);
  EXPECT_EQ(QORFileSeek(file.Get(), -5), -1);

  EXPECT_EQ(QORFileSeek(file.Get(), 100), 100);
  EXPECT_TRUE(QORFileSetEndOfFile(file.Get()));
  EXPECT_EQ(QORFileSeekEnd(file.Get()), 100);
  EXPECT_EQ(QORFileSeek(file.Get(), 5000), 5000);
  // SetEndOfFile cuts or extends the file at the current position: 100 truncates it, and 5000
  // extends it past the old end.
  EXPECT_TRUE(QORFileSetEndOfFile(file.Get()));  // also grows the file
  EXPECT_EQ(QORFileSeekEnd(file.Get()), 5000);

  EXPECT_TRUE(QORFileSetEndOfFile(file.Get(), 300));  // at a position the caller knows
  EXPECT_EQ(QORFileSeekEnd(file.Get()), 300);

  // 2023-11-14 22:13:20.1234567 UTC as a file time.
  EXPECT_TRUE(QORFileSetTime(file.Get(), 133444736001234567ULL));
#ifdef _WIN32
  // Creation, last access and last write alike.
  FILETIME times[3];
  ASSERT_TRUE(GetFileTime(reinterpret_cast<HANDLE>(file.Get()), &times[0], &times[1], &times[2]));
  for (const FILETIME& time : times) {
    EXPECT_EQ((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime,
              133444736001234567ULL);
  }
#else
  struct stat status {};
  ASSERT_EQ(fstat(file.Get(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(status.st_mtim.tv_nsec, 123456700);
  EXPECT_EQ(status.st_atim.tv_sec, 1700000000);
  EXPECT_EQ(status.st_atim.tv_nsec, 123456700);
  // 10000000 units are one second, so this lands one second before 1970 and must come back as
  // tv_sec −1. The conversion has to carry the sign through.
  EXPECT_TRUE(QORFileSetTime(file.Get(), 116444736000000000ULL - 10'000'000));  // 1969
  ASSERT_EQ(fstat(file.Get(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, -1);
#endif

  // Every handle operation on kQORInvalidHandle fails with -1 or false.
  EXPECT_EQ(QORFileRead(kQORInvalidHandle, back.data(), 1), -1);
  EXPECT_EQ(QORFileWrite(kQORInvalidHandle, back.data(), 1), -1);
  EXPECT_EQ(QORFileSeek(kQORInvalidHandle, 0), -1);
  EXPECT_FALSE(QORFileSetEndOfFile(kQORInvalidHandle));
  EXPECT_FALSE(QORFileSetTime(kQORInvalidHandle, 0));
  QORFileClose(kQORInvalidHandle);  // harmless (on Windows no handle of the process itself)
}

#ifndef _WIN32

// 20 × 255 bytes plus 19 separators make 5119 bytes, more than one path may name. QORForceDirs
// must return false, yet keep the levels it could make, as the check on the first two shows.
TEST_F(FileOps, ForceDirsOnPathsBeyondTheLengthLimit) {
  // 20 components of 255 bytes: the deeper ones cannot be named any more.
  const std::string component(255, 'd');
  std::string relative = component;
  for (int level = 1; level < 20; ++level) relative += "/" + component;
  EXPECT_FALSE(QORForceDirs(temp_.Wide(relative)));
  EXPECT_TRUE(QORDirExists(temp_.Wide(component + "/" + component)));

  // A million levels deep below a file: false, without exhausting the stack.
  std::u16string huge = temp_.Wide("file");
  // The file is in place before the call, so the first component below it cannot be made.
  temp_.MakeFile("file");
  for (int level = 0; level < 1000000; ++level) huge += u"/h";
  EXPECT_FALSE(QORForceDirs(huge));
  EXPECT_TRUE(QORFileExists(temp_.Wide("file")));
}

void IgnoreSignal(int) {}

// The three writes total 5 + 4 + 3 = 12 bytes, the size of the buffer. A SIGUSR1 reaches the
// reader before each piece. QORFileRead must retry after EINTR and after each short read until all
// 12 bytes have come.
TEST(FileTransfers, ReadWaitsForTheWholeCountThroughShortReadsAndSignals) {
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  const QORScopedFile readEnd(pipeFds[0]);
  QORScopedFile writeEnd(pipeFds[1]);
  // A handler without SA_RESTART makes a blocked read fail with EINTR.
  struct sigaction action {};
  struct sigaction previous {};
  // sa_flags stays zero: there is no SA_RESTART, so the interrupted read really returns EINTR.
  action.sa_handler = IgnoreSignal;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  std::int64_t got = 0;
  char buffer[12] = {};
  std::thread reader([&] { got = QORFileRead(readEnd.Get(), buffer, sizeof buffer); });
  const pthread_t readerThread = reader.native_handle();
  for (const char* piece : {"hello", " wor", "ld!"}) {
    // The first pause lets the reader block before the signal arrives. The second lets the
    // interrupted read return before data is written.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pthread_kill(readerThread, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(QORFileWrite(writeEnd.Get(), piece, static_cast<std::int64_t>(strlen(piece))),
              static_cast<std::int64_t>(strlen(piece)));
  }
  // Closing the write end turns any further wait into end-of-file, so a read that asked for more
  // cannot hang the join.
  writeEnd.Close();
  reader.join();
  // The previous handler is restored so later tests see SIGUSR1 as before.
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(got, 12);
  EXPECT_EQ(std::string(buffer, 12), "hello world!");
}

// The limit is set in a forked child so that it cannot affect the test process. Exit codes 1 to 3
// tell the parent which step failed.
TEST_F(FileOps, WriteThatFailsPartWayGivesTheCountWritten) {
  const std::u16string path = temp_.Wide("limited");
  const pid_t child = fork();
  if (child == 0) {
    // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with an error instead of killing the
    // child.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const QORScopedFile file(QORFileCreate(path));
    if (!file.Valid()) _exit(1);
    const std::string data(5000, 'x');
    // Only 1000 of the 5000 bytes fit under the limit. The partial count must be returned, not -1.
    if (QORFileWrite(file.Get(), data.data(), 5000) != 1000) _exit(2);
    // The file is now at its limit, so not a single byte fits. This time nothing was written and
    // the result is -1.
    if (QORFileWrite(file.Get(), data.data(), 10) != -1) _exit(3);
    // _exit ends the child without running the test framework's exit handlers inherited from the
    // parent.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent confirms from outside that exactly the 1000 accepted bytes reached the file.
  EXPECT_EQ(ContentOf(temp_.Native("limited")).size(), 1000u);
}
#endif

}  // namespace
