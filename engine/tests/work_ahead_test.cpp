// The work the engine does beside the worker thread: the mirror scanned while
// the master is, pairs of files read ahead of the comparison, copies made
// ahead of the copy pass. Each must give what the worker alone gives, in the
// same order, and a cancellation or a failure must leave no thread, open file
// or temporary copy behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "engine/dir_tree.h"
#include "engine/exclusions.h"
#include "engine/scan.h"
#include "engine/tests/master_mirror_test.h"
#include "engine/tests/worker_harness.h"
#include "fs/temp_name.h"
#include "platform/name_conversion.h"
#include "platform/system_error.h"
#include "platform/tests/host.h"

#ifdef _WIN32
#include <tlhelp32.h>
#include <windows.h>
#else
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using qor_test::LogLines;
using qor_test::LogLinesWithReasons;
using qor_test::Report;
using qor_test::Utf8;

#ifdef _WIN32
int ThreadCount() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  int count = 0;
  THREADENTRY32 thread{};
  thread.dwSize = sizeof thread;
  for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread)) {
    if (thread.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// A file another program holds without sharing: it cannot be opened while
// the holder lives, and opening it never waits.
class HeldFile {
 public:
  explicit HeldFile(fs::path path)
      : handle_(CreateFileW((L"\\\\?\\" + path.make_preferred().wstring()).c_str(),
                            GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << path;
  }
  ~HeldFile() { CloseHandle(handle_); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  HANDLE handle_;
};
#else
using qor_test::kNobody;

int ThreadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}
#endif

// The count of threads once it has come down to expected, or after two
// seconds the count then: a thread that has been joined may still be listed
// for a moment while the system finishes its exit.
int ThreadCountSettlingAt(int expected) {
  int count = ThreadCount();
  for (int waited = 0; count != expected && waited < 2000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = ThreadCount();
  }
  return count;
}

// Trees made smaller under Wine, where each file made costs a round trip to
// its server: still many directories and files for every thread to meet.
int Count(int count) { return qor_test::UnderWine() ? count / 3 : count; }

std::string Name(int i) {
  std::string name = std::to_string(i);
  return std::string(5 - name.size(), '0') + name;
}

#ifndef _WIN32
// A snapshot as text: every item in sorted order with what the passes read of it.
std::vector<std::string> Describe(const QORDirTree& tree) {
  std::vector<std::string> lines;
  std::u16string name;
  for (std::int32_t i = 0; i < tree.ItemCount; ++i) {
    const QORDirTreeItem& item = *tree.Sorted.Elements[i];
    lines.push_back(Utf8(tree.RelativeName(item, &name)) + " " + std::to_string(item.Attributes) +
                    " " + std::to_string(item.Size()) + " " + std::to_string(item.StoredTime));
  }
  return lines;
}
#endif

using WorkAheadTest = qor_test::MasterMirrorTest;

#ifndef _WIN32
// A tree with what a scan has to tell apart: directories in directories,
// files of different sizes and times, links, a FIFO, names that are not UTF-8
// or differ only in case, and the leftovers of a killed copy.
void BuildTree(const fs::path& root) {
  for (int d = 0; d < 12; ++d) {
    const fs::path directory = root / ("dir " + Name(d)) / (d % 2 == 0 ? "Sub" : "sub");
    for (int f = 0; f < 30; ++f) {
      qor_test::WriteFile(directory / ("file " + Name(f)), std::string(f * 7, 'x'));
      qor_test::SetModified(directory / ("file " + Name(f)), 1'600'000'000 + f);
    }
  }
  qor_test::WriteFile(root / "Readme", "1");
  qor_test::WriteFile(root / "README", "22");
  qor_test::WriteFile(root / "bad\xff name", "bytes");
  qor_test::WriteFile(root / "dir 00003/sub" / std::string(QORToNativeName(QORTemporaryName())),
                      "left by a killed run");
  qor_test::WriteFile(root / std::string(QORToNativeName(QORTemporaryName())), "and here");
  fs::create_directories(root / std::string(QORToNativeName(QORTemporaryName())));  // no copy
  fs::create_directory_symlink(root / "dir 00001", root / "link to dir");
  fs::create_symlink("nowhere", root / "dir 00002/dangling");
  ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0644), 0);
}

// A scan beside the worker sends nothing and gives the snapshot, the
// unlistable directories and the temporary names that the worker's own scan
// gives; so do both with eight directories read at once.
// Run as nobody, so that a directory can refuse to be listed.
TEST_F(WorkAheadTest, ScanBesideTheWorkerGivesWhatTheWorkersScanGives) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the scans as another user";
  BuildTree(master_);
  fs::create_directories(master_ / "closed/inside");
  for (const auto& entry : fs::recursive_directory_iterator(temp_.Path())) {
    ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(lchown(temp_.Path().c_str(), kNobody, kNobody), 0);
  fs::permissions(master_ / "closed", fs::perms::none);

  int status = -1;
  const std::vector<Report> reports = qor_test::RunInChild(
      [&] {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(4);
        std::vector<Report> found;
        for (const bool caseSensitive : {true, false}) {
          QORChannel channel;
          const std::atomic<std::uint8_t> cancel{0};
          QORReporter reporter(channel, cancel);
          QORDirTree alone;
          const QORExclusions none;
          const QORScanOutcome expected =
              ScanTree(qor_test::RootOf(master_), alone,
                       /*rootRequired=*/true, caseSensitive, none, reporter);
          QORDirTree aheadAlone;
          const QORScanOutcome ahead =
              ScanTree(qor_test::RootOf(master_), aheadAlone, /*rootRequired=*/true, caseSensitive,
                       none, reporter, /*callsInFlight=*/8);
          QORDirTree beside;
          QORBackgroundScan scan(qor_test::RootOf(master_), beside, /*rootRequired=*/true,
                                 caseSensitive, none, cancel, /*callsInFlight=*/8);
          const QORScanOutcome outcome = scan.Join();
          // Differences come back as log lines; the error lines the worker's
          // scans sent come back as they are.
          Report line;
          line.Type = ReportLogLine;
          for (const auto& [tree, result] :
               {std::pair<const QORDirTree*, const QORScanOutcome*>{&beside, &outcome},
                {&aheadAlone, &ahead}}) {
            if (Describe(*tree) != Describe(alone)) line.Text += u"snapshots differ; ";
            if (result->Unlistable != expected.Unlistable) line.Text += u"unlistable differ; ";
            if (result->TemporaryNamed != expected.TemporaryNamed)
              line.Text += u"temporary names differ; ";
            if (result->RootUnlistable != expected.RootUnlistable) line.Text += u"root differs; ";
            if (result->CallsInFlight != 8) line.Text += u"read one at a time; ";
          }
          if (alone.ItemCount < 380) line.Text += u"too few items; ";
          if (expected.Unlistable.size() != 1 || expected.Unlistable.front().Path != u"closed") {
            line.Text += u"closed was listed; ";
          }
          if (expected.TemporaryNamed.size() != 3) line.Text += u"temporary names missed; ";
          found.push_back(line);
          while (QORChannelData* const message = channel.Take()) {
            found.push_back(qor_test::DecodeReport(*message));
            channel.MarkConsumed(message);
          }
        }
        return found;
      },
      &status);
  EXPECT_EQ(status, 0);
  const std::vector<std::string> lines = LogLinesWithReasons(reports);
  const std::string error = "5|Error reading directory - " + M("closed") + " (Permission denied)";
  EXPECT_EQ(lines, (std::vector<std::string>{"-1|", error, error, "-1|", error, error}));
}

#endif

// A cancellation while both trees are being scanned ends the job at once;
// the scan beside the worker stops and leaves nothing open.
TEST_F(WorkAheadTest, CancelDuringTheScansStopsBoth) {
  const int directories = Count(60);
  for (int d = 0; d < directories; ++d) {
    for (int f = 0; f < 100; ++f) {
      qor_test::WriteFile(master_ / Name(d) / Name(f), "m");
      qor_test::WriteFile(mirror_ / Name(d) / Name(f), "r");
    }
  }
  for (const JobType job : {JobMirrorFull, JobCompare}) {
    SCOPED_TRACE(job);
    qor_test::WorkerHarness worker;
    const int threads = ThreadCount();
    const int descriptors = qor_test::OpenDescriptorCount();
    int itemsSeen = 0;
    const std::vector<Report> reports =
        worker.Run(job, Request(CompareSizeBinary), [&](const Report& report, ZB_Thread& thread) {
          if (report.Type == ReportCurrentItem && ++itemsSeen == 2) thread.CancelRequested.store(1);
        });
    ASSERT_GE(reports.size(), 2u);
    EXPECT_TRUE(reports[reports.size() - 2].IsLog(u"Process canceled"));
    for (const Report& report : reports) {
      EXPECT_FALSE(report.Type == ReportOverallProgress && report.Fraction > 0);
    }
    EXPECT_EQ(ThreadCountSettlingAt(threads), threads);
    EXPECT_EQ(qor_test::OpenDescriptorCount(), descriptors);
  }
  // Nothing was touched.
  EXPECT_EQ(qor_test::EntryNames(mirror_).size(), static_cast<std::size_t>(directories) * 101);
}

// The scan beside the worker ends when told to or when the job is cancelled,
// however far it has come.
TEST_F(WorkAheadTest, AScanBesideTheWorkerEndsWhenStoppedOrCancelled) {
  for (int d = 0; d < 20; ++d) {
    for (int f = 0; f < 100; ++f) qor_test::WriteFile(mirror_ / Name(d) / Name(f), "r");
  }
  const int descriptors = qor_test::OpenDescriptorCount();
  std::atomic<std::uint8_t> cancel{1};
  QORDirTree tree;
  const QORExclusions none;
  {
    QORBackgroundScan scan(qor_test::RootOf(mirror_), tree, false, true, none, cancel);
    EXPECT_THROW(scan.Join(), QORUserCancel);
  }
  EXPECT_LT(tree.ItemCount, 2020);
  cancel.store(0);
  {
    QORBackgroundScan scan(qor_test::RootOf(mirror_), tree, false, true, none, cancel);
    scan.Stop();
  }
  EXPECT_EQ(qor_test::OpenDescriptorCount(), descriptors);
  QORBackgroundScan scan(qor_test::RootOf(mirror_), tree, false, true, none, cancel);
  EXPECT_TRUE(scan.Join().TemporaryNamed.empty());
  EXPECT_EQ(tree.ItemCount, 2020);
  EXPECT_EQ(tree.Sorted.ElementCount, 2020);
}

// Many pairs read ahead by several threads: the verdicts, their lines and the
// item progress come in name order, as if the worker had read each pair
// itself. Pairs differ at their start or in a later block, or cannot be
// opened (a FIFO on either side; a file held by another program on Windows).
TEST_F(WorkAheadTest, PairsReadAheadAreJudgedInNameOrder) {
  constexpr int kPairs = 600;
#ifdef _WIN32
  std::vector<std::unique_ptr<HeldFile>> held;
  const auto unopenable = [&held](const fs::path& path) {
    held.push_back(std::make_unique<HeldFile>(path));
  };
  const std::string why = " (" + Utf8(QORErrorText(ERROR_SHARING_VIOLATION)) + ")";
#else
  const auto unopenable = [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); };
  const std::string why = " (Not a regular file)";
#endif
  std::vector<std::string> expected;
  std::vector<double> expectedProgress;
  for (int i = 0; i < kPairs; ++i) {
    const std::string name = Name(i);
    const std::string content(100 + i, 'c');
    switch (i % 5) {
      case 0:  // equal
        qor_test::WriteFile(master_ / name, content);
        qor_test::WriteFile(mirror_ / name, content);
        expectedProgress.insert(expectedProgress.end(), {1, 0});
        break;
      case 1:  // different at the first byte
        qor_test::WriteFile(master_ / name, content);
        qor_test::WriteFile(mirror_ / name, "d" + content.substr(1));
        expected.push_back("7|Binary difference - " + R(name));
        expectedProgress.insert(expectedProgress.end(), {1, 0});
        break;
      case 2: {  // different in the third block of three
        std::string big(2 * 1048576 + 10, 'b');
        qor_test::WriteFile(master_ / name, big);
        big.back() = 'B';
        qor_test::WriteFile(mirror_ / name, big);
        expected.push_back("7|Binary difference - " + R(name));
        const double size = 2 * 1048576 + 10;
        // The last block starts 10 bytes before the end: the bar is full already.
        expectedProgress.insert(expectedProgress.end(), {1048576 / size, 2 * 1048576 / size, 0});
        break;
      }
      case 3:  // the master cannot be opened
        unopenable(master_ / name);
        qor_test::WriteFile(mirror_ / name, "");
        expected.push_back("5|Error opening file - " + M(name) + why);
        break;
      case 4:  // the mirror cannot be opened
        qor_test::WriteFile(master_ / name, "");
        unopenable(mirror_ / name);
        expected.push_back("5|Error opening file - " + R(name) + why);
        break;
    }
  }
  expected.insert(expected.end(), {"6|Compare finished", "0|"});
  expectedProgress.push_back(0);  // the job's closing report
  // As many readers as the machine gives, or as many as a scan that reads
  // 16 directories at once keeps going.
  for (const int calls : {0, 16}) {
    SCOPED_TRACE(calls);
    qor_test::WorkerHarness worker;
    const int threads = ThreadCount();
    QORJobRequest request = Request(CompareSizeBinary);
    request.CallsInFlight = calls;
    const std::vector<Report> reports = worker.Run(JobCompare, request);
    // Each reason was taken on the reader's thread where its open failed.
    EXPECT_EQ(LogLinesWithReasons(reports), expected);
    std::vector<double> progress = qor_test::Progress(reports, ReportItemProgress);
    ASSERT_FALSE(progress.empty());
    progress.erase(progress.begin());  // the 0 before the first pair
    EXPECT_EQ(progress, expectedProgress);
    EXPECT_EQ(ThreadCountSettlingAt(threads), threads);
  }
}

// Small pairs are read in batches that span directories: each pair is judged
// on its own two files, in name order, wherever the batches begin and end.
TEST_F(WorkAheadTest, SmallPairsInManyDirectoriesAreJudgedInNameOrder) {
  const int directories = Count(60);
  std::vector<std::string> expected;
  for (int d = 0; d < directories; ++d) {
    for (int f = 0; f < 7; ++f) {  // no batch ends where a directory does
      const std::string name = Name(d) + "/" + Name(f);
      const std::string content = "content of " + name;
      const bool differs = (d + f) % 4 == 0;
      qor_test::WriteFile(master_ / name, content);
      qor_test::WriteFile(mirror_ / name, differs ? "CONTENT" + content.substr(7) : content);
      if (differs) expected.push_back("7|Binary difference - " + R(name));
    }
  }
  expected.insert(expected.end(), {"6|Compare finished", "0|"});
  qor_test::WorkerHarness worker;
  EXPECT_EQ(LogLines(worker.Run(JobCompare, Request(CompareSizeBinary))), expected);
}

// A cancellation while pairs are read ahead ends the job within a pair and
// closes every file the readers held.
TEST_F(WorkAheadTest, CancelWhilePairsAreReadAheadClosesEverything) {
  const int pairs = Count(2000);
  for (int i = 0; i < pairs; ++i) {
    qor_test::WriteFile(master_ / Name(i / 100) / Name(i), "master " + Name(i));
    qor_test::WriteFile(mirror_ / Name(i / 100) / Name(i), "mirror " + Name(i));
  }
  qor_test::WorkerHarness worker;
  const int threads = ThreadCount();
  const int descriptors = qor_test::OpenDescriptorCount();
  const std::vector<Report> reports = worker.Run(
      JobCompare, Request(CompareSizeBinary), [](const Report& report, ZB_Thread& thread) {
        if (report.Type == ReportLogLine && report.Colour == LogOrange) {
          thread.CancelRequested.store(1);
        }
      });
  ASSERT_GE(reports.size(), 2u);
  EXPECT_TRUE(reports[reports.size() - 2].IsLog(u"Process canceled"));
  // The job stopped where it noticed, with the pairs before in order.
  const std::vector<std::string> lines = LogLines(reports);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_LT(lines.size(), static_cast<std::size_t>(pairs));
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    EXPECT_EQ(lines[i], "7|Binary difference - " +
                            R(Name(static_cast<int>(i) / 100) + "/" + Name(static_cast<int>(i))));
  }
  EXPECT_EQ(ThreadCountSettlingAt(threads), threads);
  EXPECT_EQ(qor_test::OpenDescriptorCount(), descriptors);
}

// Copies made ahead carry what the worker's own copies carry: the bytes, the
// master's permission bits and time, and for root its owner and group (the
// bytes and time on Windows); a second run finds nothing to do.
TEST_F(WorkAheadTest, CopiesMadeAheadCarryBitsTimesAndOwners) {
  constexpr int kFiles = 400;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path path = master_ / Name(i / 50) / Name(i);
    qor_test::WriteFile(path, std::string(i % 3 == 0 ? 1048576 + i : i, 'a' + i % 26));
    qor_test::SetModified(path, 1'500'000'000 + i);
#ifndef _WIN32
    const mode_t kModes[] = {0600, 0640, 0644, 0755, 0444, 0700, 0604, 0660};
    const uid_t kOwners[] = {0, kNobody, 0, 0};
    ASSERT_EQ(chmod(path.c_str(), kModes[i % 8]), 0);
    if (geteuid() == 0) {
      ASSERT_EQ(lchown(path.c_str(), kOwners[i % 4], kOwners[(i / 4) % 4]), 0);
    }
#endif
  }
  // As many copiers as the machine gives, or as many as a scan that reads
  // 16 directories at once keeps going.
  for (const int calls : {0, 16}) {
    SCOPED_TRACE(calls);
    fs::remove_all(mirror_);
    fs::create_directory(mirror_);
    qor_test::WorkerHarness worker;
    QORJobRequest request = Request(CompareSizeTime);
    request.CallsInFlight = calls;
    const std::vector<Report> reports = worker.Run(JobMirrorFull, request);
    EXPECT_EQ(LogLines(reports).size(), kFiles + 8 + 2u);
    for (int i = 0; i < kFiles; ++i) {
      const fs::path relative = fs::path(Name(i / 50)) / Name(i);
#ifdef _WIN32
      EXPECT_EQ(fs::file_size(mirror_ / relative), fs::file_size(master_ / relative)) << relative;
      EXPECT_EQ(fs::last_write_time(mirror_ / relative), fs::last_write_time(master_ / relative))
          << relative;
#else
      struct stat master {};
      struct stat mirror {};
      ASSERT_EQ(lstat((master_ / relative).c_str(), &master), 0);
      ASSERT_EQ(lstat((mirror_ / relative).c_str(), &mirror), 0) << relative;
      EXPECT_EQ(mirror.st_mode, master.st_mode) << relative;
      EXPECT_EQ(mirror.st_size, master.st_size) << relative;
      EXPECT_EQ(mirror.st_mtim.tv_sec, master.st_mtim.tv_sec) << relative;
      if (geteuid() == 0) {
        EXPECT_EQ(mirror.st_uid, master.st_uid) << relative;
        EXPECT_EQ(mirror.st_gid, master.st_gid) << relative;
      }
#endif
    }
    EXPECT_EQ(qor_test::ReadFile(mirror_ / Name(0) / Name(3)),
              qor_test::ReadFile(master_ / Name(0) / Name(3)));
    EXPECT_EQ(LogLines(worker.Run(JobMirrorFull, request)),
              (std::vector<std::string>{"6|Mirror (full) finished", "0|"}));
  }
}

// Every copy under a temporary name that a cancellation finds unfinished, or
// made and not yet put in place, is deleted: what the log says was copied is
// whole, nothing else is there.
TEST_F(WorkAheadTest, CancelDuringTheCopiesLeavesOnlyWholeCopies) {
  const int files = Count(3000);
  const int cancelAt = files * 7 / 30;
  for (int i = 0; i < files; ++i) {
    qor_test::WriteFile(master_ / Name(i / 100) / Name(i),
                        std::string(i % 500 == 7 ? 3 * 1048576 : 1000, 'q'));
  }
  qor_test::WorkerHarness worker;
  const int threads = ThreadCount();
  const int descriptors = qor_test::OpenDescriptorCount();
  int copied = 0;
  const std::vector<Report> reports =
      worker.Run(JobMirrorFull, Request(CompareSize), [&](const Report& report, ZB_Thread& thread) {
        if (report.Type == ReportLogLine && report.Colour == LogGreen && ++copied == cancelAt) {
          thread.CancelRequested.store(1);
        }
      });
  ASSERT_GE(reports.size(), 2u);
  EXPECT_TRUE(reports[reports.size() - 2].IsLog(u"Process canceled"));
  std::vector<std::string> expected;
  for (const std::string& line : LogLines(reports)) {
    const std::string prefix = "1|File is copied - " + R("");
    if (line.starts_with(prefix)) expected.push_back(line.substr(prefix.size()));
    const std::string directory = "3|Directory is created - " + R("");
    if (line.starts_with(directory)) expected.push_back(line.substr(directory.size()));
  }
  for (std::string& name : expected) {  // as EntryNames writes them
    std::replace(name.begin(), name.end(), static_cast<char>(kQORPathSeparator), '/');
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_GE(expected.size(), static_cast<std::size_t>(cancelAt));
  EXPECT_LT(expected.size(), static_cast<std::size_t>(files));
  // The entry that was being made when the cancellation came may be there
  // without its line (its line is where the job noticed); it is whole.
  const std::vector<std::string> found = qor_test::EntryNames(mirror_);
  std::vector<std::string> unlogged;
  std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(),
                      std::back_inserter(unlogged));
  EXPECT_LE(unlogged.size(), 1u) << testing::PrintToString(unlogged);
  EXPECT_TRUE(std::includes(found.begin(), found.end(), expected.begin(), expected.end()));
  for (const std::string& name : found) {
    EXPECT_FALSE(QORIsTemporaryName(fs::path(name).filename().u16string())) << name;
    if (fs::is_regular_file(mirror_ / name)) {
      EXPECT_EQ(fs::file_size(mirror_ / name), fs::file_size(master_ / name)) << name;
    }
  }
  EXPECT_EQ(ThreadCountSettlingAt(threads), threads);
  EXPECT_EQ(qor_test::OpenDescriptorCount(), descriptors);
}

// A full tmpfs, and a limit of threads for another user: POSIX's.
#ifndef _WIN32
// A full disk ends the copy pass at the file that does not fit: none of the
// copies made ahead of the pass for the files after it takes its name, and
// the log says how many entries were not copied.
TEST_F(WorkAheadTest, AFullDiskLeavesNoCopyMadeAheadOfIt) {
  constexpr int kFiles = 400;
  constexpr int kFailing = 150;
  const qor_test::SmallFileSystem disk(mirror_, 1048576);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  std::vector<std::string> expected;
  for (int i = 0; i < kFiles; ++i) {
    const std::string content(i == kFailing ? 2 * 1048576 : 500, 'w');
    qor_test::WriteFile(master_ / Name(i), content);
    if (i < kFailing) {
      qor_test::WriteFile(mirror_ / Name(i), content);  // nothing to do for the first ones
      expected.push_back(Name(i));
    }
  }
  const std::vector<Report> reports =
      qor_test::WorkerHarness().Run(JobMirrorFull, Request(CompareSize));
  EXPECT_EQ(LogLines(reports),
            (std::vector<std::string>{"5|Error writing file - " + R(Name(kFailing)),
                                      "5|Copy pass ended early, entries not copied - " +
                                          std::to_string(kFiles - kFailing),
                                      "6|Mirror (full) finished", "0|"}));
  EXPECT_EQ(qor_test::EntryNames(mirror_), expected);
}

// Where no thread can be started beside the worker (the process limit of the
// user is reached), the worker scans, reads and copies alone, with the same
// lines and results.
TEST_F(WorkAheadTest, WithoutHelperThreadsTheWorkerDoesItAll) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the job as another user";
  for (int i = 0; i < 40; ++i) {
    const std::string content(i % 10 == 0 ? 2 * 1048576 + i : 100 + i, 'a' + i % 26);
    qor_test::WriteFile(master_ / Name(i / 10) / Name(i), content);
    if (i % 2 == 0) qor_test::WriteFile(mirror_ / Name(i / 10) / Name(i), content);
    if (i % 4 == 2) qor_test::WriteFile(mirror_ / Name(i / 10) / Name(i), content + "!");
  }
  for (const auto& entry : fs::recursive_directory_iterator(temp_.Path())) {
    ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(lchown(temp_.Path().c_str(), kNobody, kNobody), 0);

  int status = -1;
  const std::vector<Report> reports = qor_test::RunInChild(
      [&] {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(4);
        qor_test::WorkerHarness worker;
        // This process and its worker: not one more thread for the user.
        const rlimit limit{2, 2};
        if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(5);
        try {
          std::thread([] {}).join();
          _exit(6);  // the limit does not hold: the test would prove nothing
        } catch (const std::system_error&) {
        }
        std::vector<Report> all = worker.Run(JobCompare, Request(CompareSizeBinary));
        const std::vector<Report> mirror = worker.Run(JobMirrorFull, Request(CompareSizeBinary));
        all.insert(all.end(), mirror.begin(), mirror.end());
        return all;
      },
      &status);
  EXPECT_EQ(status, 0);
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string name = Name(i / 10) + "/" + Name(i);
    if (i % 2 == 1) expected.push_back("4|The file does not exist - " + R(name));
    if (i % 4 == 2) expected.push_back("4|File has different size - " + R(name));
  }
  expected.insert(expected.end(), {"6|Compare finished", "0|"});
  for (int i = 0; i < 40; ++i) {
    const std::string name = Name(i / 10) + "/" + Name(i);
    if (i % 4 == 2) expected.push_back("4|File has different size - " + R(name));
  }
  for (int i = 0; i < 40; ++i) {
    const std::string name = Name(i / 10) + "/" + Name(i);
    if (i % 2 == 1 || i % 4 == 2) expected.push_back("1|File is copied - " + R(name));
  }
  expected.insert(expected.end(), {"6|Mirror (full) finished", "0|"});
  EXPECT_EQ(LogLines(reports), expected);
  for (int i = 0; i < 40; ++i) {
    const fs::path relative = fs::path(Name(i / 10)) / Name(i);
    EXPECT_EQ(qor_test::ReadFile(mirror_ / relative), qor_test::ReadFile(master_ / relative));
  }
}
#endif

}  // namespace
