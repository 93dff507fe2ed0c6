#include "fs/batch_read.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fs/dir_handle.h"
#include "fs/tests/temp_tree.h"
#include "platform/system_error.h"

namespace {

using qor_test::TempDir;

constexpr std::uint32_t kCount = 4096;
constexpr int kAnyError = -1;  // the host's own code, whichever it is

// The outcome of one entry, as a test compares it.
struct Seen {
  bool Opened;
  std::int64_t Read;
  int Error;
  std::string Bytes;

  friend bool operator==(const Seen&, const Seen&) = default;
};

// Reads each name of dir (kCount bytes) in one batch of the given capacity.
std::vector<Seen> ReadAll(const QORDirHandle& dir, const std::vector<std::u16string>& names,
                          QORBatchReader& reader) {
  std::vector<std::vector<std::uint8_t>> buffers(names.size(), std::vector<std::uint8_t>(kCount));
  std::vector<QORBatchRead> reads(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    reads[i].Directory = &dir;
    reads[i].Name = names[i];
    reads[i].Buffer = buffers[i].data();
    reads[i].Count = kCount;
  }
  reader.Run(reads);
  std::vector<Seen> seen;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto length = static_cast<std::size_t>(std::max<std::int64_t>(reads[i].Read, 0));
    seen.push_back({reads[i].Opened, reads[i].Read, reads[i].Error,
                    std::string(buffers[i].begin(), buffers[i].begin() + length)});
    EXPECT_EQ(reads[i].File, kQORInvalidHandle) << "a file not asked to stay open stayed open";
  }
  return seen;
}

class BatchReadTest : public ::testing::TestWithParam<QORBatchReader::Mode> {
 protected:
  TempDir temp_;
};

// Every kind of entry a batch meets, read by the ring (where the kernel has
// one) and by plain calls: the same outcome for each, and the right one.
TEST_P(BatchReadTest, EachEntryGivesWhatAPlainReadGives) {
  const std::string longer(kCount + 100, 'x');
  temp_.MakeFile("small", "small content");
  temp_.MakeFile("empty", "");
  temp_.MakeFile("long", longer);
  temp_.MakeDir("dir");
#ifndef _WIN32
  temp_.MakeLink("link", temp_.Native("small"));
  temp_.MakeFifo("fifo");
  temp_.MakeFile("\xff-not-utf8", "bytes");
#endif
  QORDirHandle dir;
  ASSERT_TRUE(dir.Open(temp_.Wide()));

  struct Case {
    std::u16string Name;
    Seen Expected;
  };
  std::vector<Case> cases = {
      {u"small", {true, 13, 0, "small content"}},
      {u"empty", {true, 0, 0, ""}},
      {u"long", {true, kCount, 0, longer.substr(0, kCount)}},
#ifdef _WIN32
      {u"dir", {false, -1, kAnyError, ""}},  // the system refuses it: access denied
#else
      {u"dir", {false, -1, kQORErrorIsDirectory, ""}},
#endif
      {u"missing", {false, -1, kAnyError, ""}},
  };
#ifndef _WIN32
  cases.push_back({u"link", {false, -1, kQORErrorIsLink, ""}});          // never followed
  cases.push_back({u"fifo", {false, -1, kQORErrorNotRegularFile, ""}});  // never opened
  cases.push_back({QORFromNativeName("\xff-not-utf8"), {true, 5, 0, "bytes"}});
#endif
  std::vector<std::u16string> names;
  for (const Case& c : cases) names.push_back(c.Name);

  QORBatchReader reader(/*capacity=*/3, GetParam());  // several batches, one part full
  const std::vector<Seen> seen = ReadAll(dir, names, reader);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Seen& expected = cases[i].Expected;
    EXPECT_EQ(seen[i].Opened, expected.Opened) << i;
    EXPECT_EQ(seen[i].Read, expected.Read) << i;
    EXPECT_EQ(seen[i].Bytes, expected.Bytes) << i;
    if (expected.Error == kAnyError) {
      EXPECT_NE(seen[i].Error, 0) << i;
    } else {
      EXPECT_EQ(seen[i].Error, expected.Error) << i;
    }
  }
}

// A file kept open reads on from where the batch stopped.
TEST_P(BatchReadTest, AKeptFileReadsOnWhereTheBatchStopped) {
  std::string content;
  for (int i = 0; content.size() < 3 * kCount; ++i) content += std::to_string(i) + ",";
  temp_.MakeFile("a", content);
  temp_.MakeFile("b", "short");
  QORDirHandle dir;
  ASSERT_TRUE(dir.Open(temp_.Wide()));

  std::vector<std::uint8_t> first(kCount);
  std::vector<std::uint8_t> second(kCount);
  std::vector<QORBatchRead> reads(2);
  reads[0] = {&dir, u"a", first.data(), kCount, /*KeepOpen=*/true};
  reads[1] = {&dir, u"b", second.data(), kCount, /*KeepOpen=*/true};
  QORBatchReader reader(8, GetParam());
  reader.Run(reads);

  ASSERT_TRUE(reads[0].Opened);
  ASSERT_EQ(reads[0].Read, kCount);
  ASSERT_NE(reads[0].File, kQORInvalidHandle);
  QORScopedFile a(reads[0].File);
  QORScopedFile b(reads[1].File);
  std::string rest(content.size(), '\0');
  const std::int64_t more =
      QORFileRead(a.Get(), rest.data(), static_cast<std::int64_t>(rest.size()));
  ASSERT_EQ(more, static_cast<std::int64_t>(content.size() - kCount));
  rest.resize(static_cast<std::size_t>(more));
  EXPECT_EQ(std::string(first.begin(), first.end()) + rest, content);
  EXPECT_EQ(reads[1].Read, 5);
  EXPECT_TRUE(b.Valid());
}

// Names of another directory handle in the same batch, and a handle whose
// directory was replaced by a link meanwhile: the handle stays on the
// directory it opened.
TEST_P(BatchReadTest, EachEntryIsReadBelowItsOwnHandle) {
  temp_.MakeDir("one");
  temp_.MakeDir("two");
  temp_.MakeDir("elsewhere");
  temp_.MakeFile("one/same", "first");
  temp_.MakeFile("two/same", "second");
  temp_.MakeFile("elsewhere/same", "elsewhere");
  QORDirHandle one;
  QORDirHandle two;
  ASSERT_TRUE(one.Open(temp_.Wide("one")));
  ASSERT_TRUE(two.Open(temp_.Wide("two")));
#ifndef _WIN32
  ASSERT_EQ(rename(temp_.Native("two").c_str(), temp_.Native("two-moved").c_str()), 0);
  temp_.MakeLink("two", temp_.Native("elsewhere"));
#endif

  std::vector<std::uint8_t> a(kCount);
  std::vector<std::uint8_t> b(kCount);
  std::vector<QORBatchRead> reads(2);
  reads[0] = {&one, u"same", a.data(), kCount};
  reads[1] = {&two, u"same", b.data(), kCount};
  QORBatchReader reader(8, GetParam());
  reader.Run(reads);
  ASSERT_EQ(reads[0].Read, 5);
  ASSERT_EQ(reads[1].Read, 6);
  EXPECT_EQ(std::string(a.begin(), a.begin() + 5), "first");
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "second");
}

// Many more files than a batch holds, read by several threads with a reader
// each: every byte where it belongs.
TEST_P(BatchReadTest, ManyFilesOnSeveralThreads) {
  constexpr int kFiles = 600;
  temp_.MakeDir("many");
  for (int i = 0; i < kFiles; ++i) {
    temp_.MakeFile("many/" + std::to_string(i),
                   std::string(static_cast<std::size_t>(i % 97), 'a' + i % 26));
  }
  QORDirHandle dir;
  ASSERT_TRUE(dir.Open(temp_.Wide("many")));
  std::vector<std::u16string> names;
  for (int i = 0; i < kFiles; ++i) names.push_back(QORFromNativeName(std::to_string(i)));

  std::vector<std::vector<Seen>> seen(3);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      QORBatchReader reader(64, GetParam());
      seen[t] = ReadAll(dir, names, reader);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::vector<Seen>& one : seen) {
    ASSERT_EQ(one.size(), names.size());
    for (int i = 0; i < kFiles; ++i) {
      const std::string expected(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
      EXPECT_EQ(one[static_cast<std::size_t>(i)], (Seen{true, i % 97, 0, expected})) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, BatchReadTest,
                         ::testing::Values(QORBatchReader::Mode::Automatic,
                                           QORBatchReader::Mode::Plain),
                         [](const auto& info) {
                           return info.param == QORBatchReader::Mode::Automatic ? "Automatic"
                                                                                : "Plain";
                         });

}  // namespace
