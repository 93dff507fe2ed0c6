// Faults that need a process of their own, on Windows: a run killed in the
// middle of a copy. The test program starts itself again as the child, which
// runs the same case in the role it is given and is terminated by its parent.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/tests/master_mirror_test.h"
#include "engine/tests/worker_harness.h"
#include "fs/temp_name.h"

namespace {

namespace fs = std::filesystem;
using qor_test::LogLines;
using qor_test::Report;
using qor_test::Utf8;

constexpr wchar_t kRoleVariable[] = L"QOR_TEST_CHILD_ROLE";
constexpr wchar_t kDirectoryVariable[] = L"QOR_TEST_CHILD_DIRECTORY";

// The role this process was started in as a child of a test; empty otherwise.
std::wstring ChildRole() {
  wchar_t role[64];
  const DWORD length = GetEnvironmentVariableW(kRoleVariable, role, 64);
  return length > 0 && length < 64 ? std::wstring(role, length) : std::wstring();
}

fs::path ChildDirectory() {
  wchar_t directory[32768];
  const DWORD length = GetEnvironmentVariableW(kDirectoryVariable, directory, 32768);
  return fs::path(std::wstring(directory, length));
}

// This test program once more, running only the current case, in role, on
// the directory given.
class ChildProcess {
 public:
  ChildProcess(const std::wstring& role, const fs::path& directory) {
    const ::testing::TestInfo* const test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    wchar_t self[32768];
    GetModuleFileNameW(nullptr, self, 32768);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=" +
                           std::wstring(filter.begin(), filter.end());
    SetEnvironmentVariableW(kRoleVariable, role.c_str());
    SetEnvironmentVariableW(kDirectoryVariable, directory.c_str());
    // The child writes no report of its own over the parent's.
    wchar_t output[32768];
    const DWORD outputLength = GetEnvironmentVariableW(L"GTEST_OUTPUT", output, 32768);
    SetEnvironmentVariableW(L"GTEST_OUTPUT", nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process_) != FALSE;
    SetEnvironmentVariableW(kRoleVariable, nullptr);
    SetEnvironmentVariableW(kDirectoryVariable, nullptr);
    if (outputLength > 0 && outputLength < 32768) SetEnvironmentVariableW(L"GTEST_OUTPUT", output);
    if (started_) CloseHandle(process_.hThread);
  }
  ~ChildProcess() {
    if (!started_) return;
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hProcess);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return started_; }
  bool Running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
  // Ends it at once, as a power loss would; false when it had ended already.
  bool Kill() {
    const bool wasRunning = Running();
    TerminateProcess(process_.hProcess, kKilled);
    WaitForSingleObject(process_.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return wasRunning && code == kKilled;
  }

 private:
  static constexpr UINT kKilled = 99;
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

// A run killed in the middle of a copy leaves no file under the copy's name
// that "Size" could take for complete; the next run removes what is left of
// it and copies the file whole. The child works in its parent's directory and
// makes none of its own: it is killed, and nothing of it could remove one.
TEST(ChildTestWindows, AKilledCopyLeavesNoPartialFileAndTheNextRunCopiesIt) {
  constexpr std::size_t kSize = 128 * 1048576;
  // Set field by field: fields added to the request later keep their defaults.
  const auto requestIn = [](const fs::path& directory) {
    QORJobRequest request;
    request.MasterDir = qor_test::RootOf(directory / "master");
    request.MirrorDir = qor_test::RootOf(directory / "mirror");
    request.CompareType = CompareSize;
    request.CaseSensitive = true;
    request.DosTime = false;
    return request;
  };
  if (ChildRole() == L"copy") {
    // The marker tells the parent that the copy is under way.
    const fs::path directory = ChildDirectory();
    qor_test::WorkerHarness worker;
    bool told = false;
    worker.Run(JobMirrorFull, requestIn(directory), [&](const Report& report, ZB_Thread&) {
      if (!told && report.Type == ReportItemProgress && report.Fraction > 0) {
        qor_test::WriteFile(directory / "under-way", "");
        told = true;
      }
    });
    return;
  }
  const qor_test::TempDir temp;
  const fs::path mirror = temp / "mirror";
  fs::create_directories(mirror);
  const std::string content(kSize, 'q');  // never zero: a hole would show
  qor_test::WriteFile(temp / "master" / "big", content);
  ChildProcess child(L"copy", temp.Path());
  ASSERT_TRUE(child.Started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!fs::exists(temp / "under-way") && child.Running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(fs::exists(temp / "under-way")) << "the copy never started";
  ASSERT_TRUE(child.Kill()) << "the copy ended before the kill";

  // Either no file "big" or the whole of it; whatever else is there is a
  // temporary copy.
  if (fs::exists(mirror / "big")) {
    EXPECT_TRUE(qor_test::ReadFile(mirror / "big") == content);
  }
  for (const std::string& name : qor_test::EntryNames(mirror)) {
    if (name != "big") {
      EXPECT_TRUE(QORIsTemporaryName(std::u16string(name.begin(), name.end()))) << name;
    }
  }

  qor_test::WorkerHarness worker;
  const std::vector<Report> second = worker.Run(JobMirrorFull, requestIn(temp.Path()));
  EXPECT_EQ(LogLines(second), (std::vector<std::string>{
                                  "1|File is copied - " + Utf8(qor_test::RootOf(mirror)) + "big",
                                  "6|Mirror (full) finished", "0|"}));
  EXPECT_TRUE(qor_test::ReadFile(mirror / "big") == content);
  EXPECT_EQ(qor_test::EntryNames(mirror), (std::vector<std::string>{"big"}));
}

using HeldFileTest = qor_test::MasterMirrorTest;

// A master file another program holds without sharing cannot be read: the
// copy of it fails alone, at once, and the pass goes on.
TEST_F(HeldFileTest, AFileHeldByAnotherProgramFailsAlone) {
  qor_test::WriteFile(master_ / "a", "a");
  qor_test::WriteFile(master_ / "held", "held");
  qor_test::WriteFile(master_ / "z", "z");
  const std::wstring held = L"\\\\?\\" + (master_ / "held").make_preferred().wstring();
  const HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  qor_test::WorkerHarness worker;
  const std::vector<Report> reports = worker.Run(JobMirrorFull, Request(CompareSize));
  CloseHandle(holder);
  EXPECT_EQ(LogLines(reports),
            (std::vector<std::string>{
                "1|File is copied - " + R("a"), "5|Error opening file - " + M("held"),
                "1|File is copied - " + R("z"), "6|Mirror (full) finished", "0|"}));
  EXPECT_EQ(qor_test::EntryNames(mirror_), (std::vector<std::string>{"a", "z"}));
}

}  // namespace
