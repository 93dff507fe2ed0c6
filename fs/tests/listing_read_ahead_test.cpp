// Pending directories listed ahead by helper threads: the caller sees exactly
// what it sees when it lists one directory after the other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fs/file_search.h"
#include "fs/tests/temp_tree.h"
#include "fs/tests/test_paths.h"
#include "platform/system_error.h"

namespace {

using qor_test::Slashed;
using qor_test::TempDir;

struct Seen {
  std::string Relative;
  std::string CurrentDir;
  std::uint32_t ListingTag = 0;
  bool Queued = false;
  QORFindData Data;

  auto Key() const {
    return std::tie(Relative, CurrentDir, ListingTag, Queued, Data.Attributes, Data.LastWriteTime,
                    Data.Size, Data.Mode, Data.Owner, Data.Group, Data.Device, Data.Inode,
                    Data.LinkCount, Data.Lists);
  }
  bool operator==(const Seen& other) const { return Key() == other.Key(); }
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << seen.Relative << " in " << seen.CurrentDir << " tag " << seen.ListingTag
       << (seen.Queued ? " queued" : "") << " attributes " << seen.Data.Attributes << " time "
       << seen.Data.LastWriteTime << " size " << seen.Data.Size << " mode " << seen.Data.Mode
       << " inode " << seen.Data.Inode << " links " << seen.Data.LinkCount;
}

struct Snapshot {
  std::vector<Seen> Entries;
  std::vector<std::string> Unlistable;
  bool RootUnlistable = false;
};

// Lists root the way a scan does: directories named "skip*" are dropped
// from the queue, every other queued one is tagged with its entry's number;
// atEntry runs while each entry is current.
Snapshot Take(QORFileSearchW& search, const std::u16string& root,
              const std::function<void(const std::string&)>& atEntry) {
  Snapshot snapshot;
  search.ReadAccessControl = true;
  for (bool more = search.Start(root, u"*.*", true); more; more = search.Advance()) {
    Seen seen{Slashed(search.RelativePath()), Slashed(search.CurrentDir), search.ListingTag,
              search.EntryQueued, search.FindData};
    if (Slashed(search.Name).rfind("skip", 0) == 0) {
      search.DropQueuedEntry();
    } else {
      search.TagQueuedEntry(static_cast<std::uint32_t>(snapshot.Entries.size()));
    }
    atEntry(seen.Relative);
    snapshot.Entries.push_back(std::move(seen));
  }
  // With the reason each could not be listed, however many threads read it.
  for (const QORUnlistableDirectory& directory : search.Unlistable) {
    snapshot.Unlistable.push_back(Slashed(directory.Path) + " " + std::to_string(directory.Error));
  }
  snapshot.RootUnlistable = search.RootUnlistable;
  return snapshot;
}

class ListingReadAhead : public ::testing::Test {
 protected:
  // Forty directories of two levels, one directory larger than is read
  // ahead at once, dropped directories, names that are not UTF-8, a FIFO
  // and a link.
  void SetUp() override {
    temp_.MakeDir("root");
    temp_.MakeDir("parked");
    temp_.MakeDir("outside");
    temp_.MakeFile("outside/secret");
    for (int top = 0; top < 40; ++top) {
      const std::string dir = "root/d" + std::to_string(top);
      temp_.MakeDir(dir);
      temp_.MakeFile(dir + "/file", std::string(static_cast<std::size_t>(top), 'x'));
      for (int sub = 0; sub < 3; ++sub) {
        temp_.MakeDir(dir + "/s" + std::to_string(sub));
        temp_.MakeFile(dir + "/s" + std::to_string(sub) + "/leaf");
      }
      temp_.MakeDir(dir + "/skip");
      temp_.MakeFile(dir + "/skip/hidden");
    }
    temp_.MakeDir("root/big");
    for (int index = 0; index < 2500; ++index) {
      temp_.MakeFile("root/big/f" + std::to_string(index));
    }
    temp_.MakeDir("root/big/inside");
    temp_.MakeFile("root/big/inside/deep");
    temp_.MakeDir("root/d3/\xff\xfe");
    temp_.MakeFile("root/d3/\xff\xfe/\x80");
    temp_.MakeFifo("root/d4/fifo");
    temp_.MakeLink("root/d5/link", temp_.Text("outside"));
    temp_.MakeDir("root/d6/vanishes");
    temp_.MakeFile("root/d6/vanishes/inner");
    temp_.MakeDir("root/d7/swapped");
    temp_.MakeFile("root/d7/swapped/inner");
  }

  // While the entry that queued it is current, d6/vanishes is moved away
  // and d7/swapped is replaced by a link to a directory outside; both are
  // put back, with their parents' times, after the listing.
  Snapshot TakeWithFaults(int callsInFlight) {
    const auto d6Time = std::filesystem::last_write_time(temp_.Native("root/d6"));
    const auto d7Time = std::filesystem::last_write_time(temp_.Native("root/d7"));
    QORFileSearchW search;
    search.CallsInFlight = callsInFlight;
    Snapshot snapshot = Take(search, temp_.Wide("root"), [this](const std::string& relative) {
      if (relative == "d6/vanishes") {
        std::filesystem::rename(temp_.Native("root/d6/vanishes"), temp_.Native("parked/vanishes"));
      } else if (relative == "d7/swapped") {
        std::filesystem::rename(temp_.Native("root/d7/swapped"), temp_.Native("parked/swapped"));
        temp_.MakeLink("root/d7/swapped", temp_.Text("outside"));
      }
    });
    EXPECT_EQ(search.ChosenCallsInFlight, callsInFlight);
    std::filesystem::rename(temp_.Native("parked/vanishes"), temp_.Native("root/d6/vanishes"));
    std::filesystem::remove(temp_.Native("root/d7/swapped"));
    std::filesystem::rename(temp_.Native("parked/swapped"), temp_.Native("root/d7/swapped"));
    std::filesystem::last_write_time(temp_.Native("root/d6"), d6Time);
    std::filesystem::last_write_time(temp_.Native("root/d7"), d7Time);
    return snapshot;
  }

  TempDir temp_;
};

TEST_F(ListingReadAhead, GivesTheSameEntriesInTheSameOrderAsOneDirectoryAtATime) {
  const Snapshot one = TakeWithFaults(1);
  // The tree holds what the cases need.
  ASSERT_GT(one.Entries.size(), 2500u + 40u * 8u);
  // Each with its reason: gone, and a link in the place of a directory.
  EXPECT_EQ(one.Unlistable,
            (std::vector<std::string>{"d6/vanishes " + std::to_string(ENOENT),
                                      "d7/swapped " + std::to_string(kQORErrorIsLink)}));
  for (const Seen& seen : one.Entries) {
    EXPECT_EQ(seen.Relative.find("skip/"), std::string::npos) << seen.Relative;
    EXPECT_EQ(seen.Relative.find("secret"), std::string::npos) << seen.Relative;
  }
  struct stat status {};
  std::uint64_t changed[2] = {};
  for (int index = 0; index < 2; ++index) {
    ASSERT_EQ(stat(temp_.Native(index == 0 ? "root/d6" : "root/d7").c_str(), &status), 0);
    changed[index] = status.st_ino;
  }
  for (const int calls : {2, 8, 64}) {
    SCOPED_TRACE(calls);
    const Snapshot ahead = TakeWithFaults(calls);
    // The directories changed during the listing ("." and ".." name them
    // too) show the time and count of names they had when they were read,
    // which read-ahead moves earlier: those are left out of the comparison.
    std::vector<Seen> aheadEntries = ahead.Entries;
    std::vector<Seen> oneEntries = one.Entries;
    for (std::vector<Seen>* entries : {&aheadEntries, &oneEntries}) {
      for (Seen& seen : *entries) {
        if (seen.Data.Inode == changed[0] || seen.Data.Inode == changed[1]) {
          seen.Data.LastWriteTime = 0;
          seen.Data.LinkCount = 0;
        }
      }
    }
    EXPECT_EQ(ahead.Entries.size(), one.Entries.size());
    for (std::size_t index = 0; index < ahead.Entries.size() && index < one.Entries.size();
         ++index) {
      // The first difference tells most.
      ASSERT_EQ(aheadEntries[index], oneEntries[index]) << "entry " << index;
    }
    EXPECT_EQ(ahead.Unlistable, one.Unlistable);
    EXPECT_EQ(ahead.RootUnlistable, one.RootUnlistable);
  }
}

// The pending directories are opened by the threads while the caller is
// still on the first entry of the first of them.
TEST_F(ListingReadAhead, OpensPendingDirectoriesBeforeTheCallerReachesThem) {
  const qor_test::Watchdog watchdog;
  const int notify = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(notify, 0);
  std::map<int, std::string> watched;
  for (int top = 0; top < 40; ++top) {
    const std::string name = "d" + std::to_string(top);
    const int watch = inotify_add_watch(notify, temp_.Native("root/" + name).c_str(), IN_OPEN);
    ASSERT_GE(watch, 0);
    watched[watch] = name;
  }
  QORFileSearchW search;
  search.CallsInFlight = 8;
  bool more = search.Start(temp_.Wide("root"), u"*.*", true);
  while (more && search.SubPath.empty()) more = search.Advance();
  ASSERT_TRUE(more);
  const std::string current = Slashed(search.SubPath);
  // The caller stays on this entry; another directory is opened meanwhile.
  bool openedAhead = false;
  while (!openedAhead) {
    pollfd waiting{notify, POLLIN, 0};
    if (poll(&waiting, 1, 15000) != 1) break;
    alignas(inotify_event) char buffer[4096];
    const ssize_t length = read(notify, buffer, sizeof buffer);
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (watched.count(event->wd) != 0 && watched[event->wd] != current) openedAhead = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(notify);
  EXPECT_TRUE(openedAhead) << "only " << current << " was opened";
}

// Closing, or starting again, with listings under way and listings done
// but not taken ends the threads and frees every listing; the enumerator
// can be used again.
TEST_F(ListingReadAhead, StoppingInTheMiddleLeavesNothingBehind) {
  QORFileSearchW plain;
  const Snapshot whole = Take(plain, temp_.Wide("root"), [](const std::string&) {});
  // Starts search on the tree and steps through its first count entries.
  const auto walkInto = [this](QORFileSearchW& search, int count) {
    search.CallsInFlight = 16;
    int seen = 0;
    for (bool more = search.Start(temp_.Wide("root"), u"*.*", true); more && seen < count;
         more = search.Advance()) {
      ++seen;
    }
  };
  for (const int stopAfter : {1, 45, 300, 3000}) {
    SCOPED_TRACE(stopAfter);
    {
      QORFileSearchW search;
      walkInto(search, stopAfter);
    }  // destroyed in the middle
    QORFileSearchW search;
    walkInto(search, stopAfter);
    search.Close();
    EXPECT_FALSE(search.Active);
    EXPECT_EQ(search.Oldest, nullptr);
    EXPECT_EQ(Take(search, temp_.Wide("root"), [](const std::string&) {}).Entries, whole.Entries);
  }
}

// Chosen from the root's calls: whatever is chosen, the listing is the same.
TEST_F(ListingReadAhead, ChosenCountListsTheSame) {
  QORFileSearchW one;
  const Snapshot expected = Take(one, temp_.Wide("root"), [](const std::string&) {});
  QORFileSearchW chosen;
  chosen.CallsInFlight = 0;
  EXPECT_EQ(Take(chosen, temp_.Wide("root"), [](const std::string&) {}).Entries, expected.Entries);
}

}  // namespace
