// A changed file is replaced by its finished copy, never deleted first: a
// failure that ends the copy pass (the mirror's disk is full) leaves every
// file not yet replaced in its old version and says how many entries were
// not copied; and a copy put in place is always logged, even when a
// cancellation arrives while it is flushed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/test_hooks.h"
#include "engine/tests/master_mirror_test.h"
#include "engine/tests/worker_harness.h"

namespace {

namespace fs = std::filesystem;
using qor_test::LogLines;

using ReplacementTest = qor_test::MasterMirrorTest;

std::string Document(int i) { return "doc" + std::string(i < 10 ? "0" : "") + std::to_string(i); }

// The big file comes first and does not fit on the mirror's 4 MiB: the pass
// ends there. Twenty changed documents keep their old versions, an unneeded
// file is still removed, and the log counts the 21 entries left.
TEST_F(ReplacementTest, AFullDiskLeavesEveryChangedFileInItsOldVersion) {
  const qor_test::SmallFileSystem disk(mirror_, 4 * 1048576);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  qor_test::WriteFile(master_ / "a-big", std::string(5 * 1048576, 'b'));
  qor_test::WriteFile(mirror_ / "a-big", "the big file as it was");
  for (int i = 1; i <= 20; ++i) {
    qor_test::WriteFile(master_ / Document(i), "today's " + Document(i));
    qor_test::WriteFile(mirror_ / Document(i), "yesterday's version of " + Document(i));
  }
  qor_test::WriteFile(mirror_ / "stale", "the master has it no more");

  qor_test::WorkerHarness worker;
  const std::vector<std::string> lines = LogLines(worker.Run(JobMirrorFull, Request(CompareSize)));
  std::vector<std::string> expected = {"4|File has different size - " + R("a-big")};
  for (int i = 1; i <= 20; ++i) {
    expected.push_back("4|File has different size - " + R(Document(i)));
  }
  expected.insert(
      expected.end(),
      {"2|File is deleted - " + R("stale"), "5|Error writing file - " + R("a-big"),
       "5|Copy pass ended early, entries not copied - 21", "6|Mirror (full) finished", "0|"});
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "a-big"), "the big file as it was");
  for (int i = 1; i <= 20; ++i) {
    EXPECT_EQ(qor_test::ReadFile(mirror_ / Document(i)), "yesterday's version of " + Document(i));
  }
  std::vector<std::string> names = {"a-big"};
  for (int i = 1; i <= 20; ++i) names.push_back(Document(i));
  EXPECT_EQ(qor_test::EntryNames(mirror_), names);

  // With room made on the mirror, the next run replaces them all.
  fs::remove(mirror_ / "a-big");
  qor_test::WriteFile(master_ / "a-big", std::string(1048576, 'b'));
  const std::vector<std::string> next = LogLines(worker.Run(JobMirrorFull, Request(CompareSize)));
  EXPECT_EQ(std::count_if(next.begin(), next.end(),
                          [](const std::string& line) { return line.starts_with("1|"); }),
            21);
  EXPECT_EQ(qor_test::ReadFile(mirror_ / Document(7)), "today's " + Document(7));
}

// A cancellation that arrives while a long copy is flushed: the copy is kept
// out and deleted, the mirror keeps the old version, and the job ends as
// cancelled. Nothing is put in place without its line, nor left behind.
TEST_F(ReplacementTest, ACancelDuringTheFlushNeverPlacesACopySilently) {
  const std::string content(2 * 1048576, 'n');
  qor_test::WriteFile(master_ / "big", content);
  qor_test::WriteFile(master_ / "later", "later");
  qor_test::WriteFile(mirror_ / "big", "old");
  qor_test::WorkerHarness worker;
  QORSetTestHook([&worker](QORTestStep step, std::u16string_view name) {
    if (step == QORTestStep::CopyFlushed && name == u"big") {
      worker.Worker().CancelRequested.store(1);
    }
  });
  const std::vector<std::string> lines = LogLines(worker.Run(JobMirrorFull, Request(CompareSize)));
  QORSetTestHook({});
  EXPECT_EQ(lines, (std::vector<std::string>{"4|File has different size - " + R("big"),
                                             "6|Process canceled", "0|"}));
  EXPECT_EQ(qor_test::ReadFile(mirror_ / "big"), "old");
  EXPECT_EQ(qor_test::EntryNames(mirror_), std::vector<std::string>{"big"});
}

}  // namespace
