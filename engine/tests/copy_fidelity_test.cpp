// What a copy carries besides its bytes, and what a second run finds: access
// control lists that keep a user out, extended attributes, holes, hard links,
// exact file and directory times, set-id bits, and a change of who may use a
// file that reaches the mirror without its data being copied again.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/tests/master_mirror_test.h"
#include "engine/tests/worker_harness.h"

namespace {

namespace fs = std::filesystem;
using qor_test::kNobody;
using qor_test::LogLines;
using qor_test::Report;

struct stat StatusOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

mode_t ModeOf(const fs::path& path) { return StatusOf(path).st_mode & 07777; }

// An access list in the kernel's encoding: the owner's, the owning group's
// and others' rights from mode, a mask, and one named user with rights.
std::string AccessList(mode_t mode, uid_t user, unsigned userRights) {
  std::string list;
  const auto put16 = [&](unsigned v) {
    list.push_back(static_cast<char>(v & 0xFF));
    list.push_back(static_cast<char>(v >> 8));
  };
  const auto put32 = [&](unsigned v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const auto entry = [&](unsigned tag, unsigned rights, unsigned id) {
    put16(tag);
    put16(rights);
    put32(id);
  };
  put32(2);
  entry(0x01, (mode >> 6) & 7, 0xFFFFFFFF);
  entry(0x02, userRights, user);
  entry(0x04, (mode >> 3) & 7, 0xFFFFFFFF);
  entry(0x10, (mode >> 3) & 7, 0xFFFFFFFF);
  entry(0x20, mode & 7, 0xFFFFFFFF);
  return list;
}

std::string Attribute(const fs::path& path, const char* name) {
  char value[4096];
  const ssize_t length = lgetxattr(path.c_str(), name, value, sizeof value);
  return length < 0 ? std::string() : std::string(value, static_cast<std::size_t>(length));
}

void SetAttribute(const fs::path& path, const char* name, const std::string& value) {
  ASSERT_EQ(lsetxattr(path.c_str(), name, value.data(), value.size(), 0), 0)
      << path << " " << name << ": " << std::strerror(errno);
}

// True when the user nobody, in a child process of its own, can open path for reading.
bool NobodyCanRead(const fs::path& path) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(4);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    _exit(fd >= 0 ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The log lines of a job other than its end.
std::vector<std::string> WorkLines(const std::vector<Report>& reports) {
  std::vector<std::string> lines = LogLines(reports);
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::string& line) {
                               return line == "0|" || line.starts_with("6|");
                             }),
              lines.end());
  return lines;
}

class CopyFidelityTest : public qor_test::MasterMirrorOutsideTest {
 protected:
  std::vector<std::string> Mirror(JobType job = JobMirrorFull,
                                  std::int32_t compareType = CompareSizeTime) {
    return WorkLines(worker_.Run(job, Request(compareType)));
  }
};

// A master file kept from nobody by its access list, and a directory whose
// list lets nobody in, though its bits do not: the copies keep both, and a
// real process of that user finds the mirror as closed (and open) as the master.
TEST_F(CopyFidelityTest, AccessListsTravelWithTheCopy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const fs::path secret = master_ / "open/secret";
  qor_test::WriteFile(secret, "kept from nobody");
  ASSERT_EQ(chmod(secret.c_str(), 0644), 0);
  ASSERT_EQ(chmod((master_ / "open").c_str(), 0700), 0);
  SetAttribute(secret, "system.posix_acl_access", AccessList(0644, kNobody, 0));
  SetAttribute(master_ / "open", "system.posix_acl_access", AccessList(0700, kNobody, 5));
  ASSERT_EQ(chmod(temp_.Path().c_str(), 0755), 0);
  ASSERT_FALSE(NobodyCanRead(secret));

  EXPECT_EQ(Mirror(), (std::vector<std::string>{"3|Directory is created - " + R("open"),
                                                "1|File is copied - " + R("open/secret")}));
  EXPECT_FALSE(NobodyCanRead(mirror_ / "open/secret"));
  EXPECT_EQ(Attribute(mirror_ / "open/secret", "system.posix_acl_access"),
            Attribute(secret, "system.posix_acl_access"));
  EXPECT_EQ(Attribute(mirror_ / "open", "system.posix_acl_access"),
            Attribute(master_ / "open", "system.posix_acl_access"));
  EXPECT_EQ(Mirror(), std::vector<std::string>{});
}

// The user's own attributes of files and directories, and for root the
// administrator's, are carried.
TEST_F(CopyFidelityTest, ExtendedAttributesTravelWithTheCopy) {
  qor_test::WriteFile(master_ / "d/f", "data");
  SetAttribute(master_ / "d/f", "user.origin", "camera");
  SetAttribute(master_ / "d", "user.tag", std::string("\0binary\xff", 8));
  const bool root = geteuid() == 0;
  if (root) SetAttribute(master_ / "d/f", "trusted.note", "root's");

  Mirror();
  EXPECT_EQ(Attribute(mirror_ / "d/f", "user.origin"), "camera");
  EXPECT_EQ(Attribute(mirror_ / "d", "user.tag"), std::string("\0binary\xff", 8));
  if (root) {
    EXPECT_EQ(Attribute(mirror_ / "d/f", "trusted.note"), "root's");
  }
}

// Four GiB of length, two MiB of data: the copy holds the same data at the
// same places and stays as small on the disk.
TEST_F(CopyFidelityTest, HolesStayHoles) {
  constexpr std::uint64_t kLength = std::uint64_t{4} << 30;
  const fs::path sparse = master_ / "disk.img";
  qor_test::WriteSparseFile(sparse, kLength);
  const std::string block(1 << 20, 'x');
  const int fd = open(sparse.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, block.data(), block.size(), 3 << 20), static_cast<ssize_t>(block.size()));
  ASSERT_EQ(pwrite(fd, "end", 3, static_cast<off_t>(kLength - 3)), 3);
  close(fd);

  EXPECT_EQ(Mirror(JobMirrorFull, CompareSize),
            std::vector<std::string>{"1|File is copied - " + R("disk.img")});
  const struct stat copy = StatusOf(mirror_ / "disk.img");
  EXPECT_EQ(static_cast<std::uint64_t>(copy.st_size), kLength);
  EXPECT_LT(static_cast<std::uint64_t>(copy.st_blocks) * 512, std::uint64_t{16} << 20);
  EXPECT_EQ(Mirror(), std::vector<std::string>{});
  char data[4] = {};
  const int copyFd = open((mirror_ / "disk.img").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(copyFd, 0);
  for (const auto& [at, expected] : {std::pair<off_t, std::string>{(3 << 20) - 1, std::string("\0x", 2)},
                                    {(4 << 20) - 1, "x\0"},
                                    {static_cast<off_t>(kLength - 4), std::string("\0end", 4)}}) {
    ASSERT_EQ(pread(copyFd, data, expected.size(), at), static_cast<ssize_t>(expected.size()));
    EXPECT_EQ(std::string(data, expected.size()), expected) << at;
  }
  close(copyFd);
}

// Names of one master file are names of one mirror file; a second run leaves them.
TEST_F(CopyFidelityTest, HardLinksStayLinks) {
  qor_test::WriteFile(master_ / "a/first", "shared");
  fs::create_directories(master_ / "b");
  fs::create_hard_link(master_ / "a/first", master_ / "b/second");
  fs::create_hard_link(master_ / "a/first", master_ / "third");
  qor_test::WriteFile(master_ / "alone", "shared");
  qor_test::WriteFile(mirror_ / "third", "an older file in the way");

  const std::vector<std::string> lines = Mirror();
  for (const char* name : {"a/first", "b/second", "third"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1|File is copied - " + R(name)), lines.end())
        << name;
  }
  const ino_t inode = StatusOf(mirror_ / "a/first").st_ino;
  EXPECT_EQ(StatusOf(mirror_ / "b/second").st_ino, inode);
  EXPECT_EQ(StatusOf(mirror_ / "third").st_ino, inode);
  EXPECT_NE(StatusOf(mirror_ / "alone").st_ino, inode);
  EXPECT_EQ(StatusOf(mirror_ / "a/first").st_nlink, 3u);
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "third"), "shared");
  EXPECT_EQ(Mirror(), std::vector<std::string>{});
  EXPECT_EQ(StatusOf(mirror_ / "third").st_ino, inode);
}

// Times to the nanosecond, for files and for the directories the copies
// were put in (and the root), whose own times the copies changed.
TEST_F(CopyFidelityTest, FileAndDirectoryTimesAreExact) {
  qor_test::WriteFile(master_ / "d/e/f", "data");
  const struct {
    fs::path Path;
    struct timespec Time;
  } kCases[] = {{master_ / "d/e/f", {1'500'000'001, 123'456'789}},
                {master_ / "d/e", {1'400'000'003, 987'654'321}},
                {master_ / "d", {1'300'000'005, 1}},
                {master_, {1'200'000'007, 999'999'999}}};
  for (const auto& c : kCases) {
    const struct timespec times[2] = {c.Time, c.Time};
    ASSERT_EQ(utimensat(AT_FDCWD, c.Path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  Mirror();
  for (const auto& c : kCases) {
    const fs::path copy = mirror_ / fs::relative(c.Path, master_);
    const struct stat status = StatusOf(copy);
    EXPECT_EQ(status.st_mtim.tv_sec, c.Time.tv_sec) << copy;
    EXPECT_EQ(status.st_mtim.tv_nsec, c.Time.tv_nsec) << copy;
  }
}

// Without a worker of its own, so that no thread runs while a child is forked.
using SetIdTest = qor_test::MasterMirrorTest;

// Set-user-ID and set-group-ID travel with the owner (root), and are dropped
// by a run that cannot give files away (nobody, in a child process).
TEST_F(SetIdTest, SetIdBitsTravelOnlyWithTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, and nobody in a child";
  const struct {
    const char* Name;
    mode_t Master;
    mode_t AsRoot;
    mode_t AsNobody;
  } kCases[] = {{"suid", 04755, 04755, 0755},
                {"sgid", 02750, 02750, 0750},
                {"sticky", 01755, 0755, 0755},
                {"plain", 0640, 0640, 0640}};
  for (const auto& c : kCases) {
    qor_test::WriteFile(master_ / c.Name, c.Name);
    ASSERT_EQ(chown((master_ / c.Name).c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod((master_ / c.Name).c_str(), c.Master), 0);
  }
  qor_test::WorkerHarness{}.Run(JobMirrorFull, Request(CompareSizeTime));
  for (const auto& c : kCases) EXPECT_EQ(ModeOf(mirror_ / c.Name), c.AsRoot) << c.Name;

  const fs::path second = temp_ / "second";
  fs::create_directories(second);
  ASSERT_EQ(chown(second.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(temp_.Path().c_str(), 0755), 0);
  int status = -1;
  qor_test::RunInChild(
      [&] {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(4);
        qor_test::WorkerHarness worker;
        return worker.Run(JobMirrorFull, Request(CompareSizeTime, second));
      },
      &status);
  EXPECT_EQ(status, 0);
  for (const auto& c : kCases) EXPECT_EQ(ModeOf(second / c.Name), c.AsNobody) << c.Name;
}

// A change of who may use an entry alone (size and time kept) reaches the
// mirror entry in place: its data is not copied again (the same file stays),
// a compare lists it, and the run after is idle.
TEST_F(CopyFidelityTest, AChangeOfAccessAloneIsAppliedInPlace) {
  const bool root = geteuid() == 0;
  qor_test::WriteFile(master_ / "key", "private key");
  qor_test::WriteFile(master_ / "dir/inner", "inner");
  ASSERT_EQ(chmod((master_ / "key").c_str(), 0644), 0);
  ASSERT_EQ(chmod(temp_.Path().c_str(), 0755), 0);
  Mirror();
  const ino_t copied = StatusOf(mirror_ / "key").st_ino;

  struct Change {
    const char* Name;
    std::function<void(const fs::path&)> Make;
    std::function<void(const fs::path&)> Check;
  };
  std::vector<Change> changes = {
      {"key", [](const fs::path& p) { ASSERT_EQ(chmod(p.c_str(), 0600), 0); },
       [](const fs::path& p) { EXPECT_EQ(ModeOf(p), 0600u); }},
      {"dir", [](const fs::path& p) { ASSERT_EQ(chmod(p.c_str(), 0750), 0); },
       [](const fs::path& p) { EXPECT_EQ(ModeOf(p), 0750u); }},
  };
  if (root) {
    changes.push_back({"dir/inner",
                       [](const fs::path& p) { ASSERT_EQ(lchown(p.c_str(), kNobody, kNobody), 0); },
                       [](const fs::path& p) { EXPECT_EQ(StatusOf(p).st_uid, kNobody); }});
    changes.push_back(
        {"key",
         [](const fs::path& p) {
           SetAttribute(p, "system.posix_acl_access", AccessList(0640, kNobody, 4));
         },
         [](const fs::path& p) { EXPECT_TRUE(NobodyCanRead(p)); }});
  }
  for (const Change& change : changes) {
    SCOPED_TRACE(change.Name);
    const fs::path master = master_ / change.Name;
    const struct stat before = StatusOf(master);
    change.Make(master);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, master.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

    EXPECT_EQ(WorkLines(worker_.Run(JobCompare, Request(CompareSizeTime))),
              std::vector<std::string>{"7|Attributes are different - " + R(change.Name)});
    EXPECT_EQ(Mirror(), (std::vector<std::string>{"7|Attributes are different - " + R(change.Name),
                                                  "1|Attributes are changed - " + R(change.Name)}));
    change.Check(mirror_ / change.Name);
    EXPECT_EQ(Mirror(), std::vector<std::string>{});
  }
  EXPECT_EQ(StatusOf(mirror_ / "key").st_ino, copied);
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "key"), "private key");
}

}  // namespace
