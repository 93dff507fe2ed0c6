/*
 * Drives a real worker thread from tests and gives the file helpers those tests lean on. A
 * WorkerHarness binds the worker to a request channel and a report channel; Run sends one job and
 * Collect polls the report channel, decoding each tagged record into a Report, until a predicate
 * such as JobEnded sees the end of the job. LogLines, ErrorLines, LinesWith, Refused and Progress
 * then filter the collected reports. The file helpers come in a Windows and a POSIX form with the
 * same signatures. On POSIX, RunInChild runs a body in a forked process and passes its reports
 * back through a pipe.
 */
#include "engine/tests/worker_harness.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/tagged_record.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "fs/tests/test_paths.h"
#include "platform/name_conversion.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qor_test {
namespace {

// Collect throws once this much time has passed with no report waiting.
constexpr auto kJobTimeLimit = std::chrono::minutes(2);

// Either of these lines followed by the blank log line ends a job that did not finish normally.
bool IsEndingLine(const Report& report) {
  return report.IsLog(u"Process canceled") || report.IsLog(u"Internal Error");
}

#ifndef _WIN32
// Loops over short writes; any failed or zero-byte write ends the process with code 3 instead of
// throwing, both in the forked child of RunInChild and in the POSIX WriteFile.
void WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = write(fd, bytes, size);
    if (done <= 0) _exit(3);
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
}

// Returns false on end of file or error even when part of the buffer was already filled;
// RunInChild treats that as the end of the stream.
bool ReadAll(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t done = read(fd, bytes, size);
    if (done <= 0) return false;
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}
#endif

}  // namespace

// Field 0 of the record holds the main value, whose meaning depends on the message type; when it
// is missing, only Type is set and every other member keeps its default.
Report DecodeReport(const QORChannelData& message) {
  QOROptTiny record;
  record.LoadFrom(message.Data.get(), message.Length);
  Report report;
  report.Type = message.Type;
  const QOROptTinyItem* const value = record.Find(0);
  if (value == nullptr) return report;
  switch (message.Type) {
    case ReportLogLine:
      report.Text = value->GetWideString();
      // Colour, byte count, refusal, kind and reason are optional fields; each absent one leaves
      // its default.
      if (const QOROptTinyItem* colour = record.Find(1)) report.Colour = colour->GetInt32();
      if (const QOROptTinyItem* bytes = record.Find(LogLineBytes))
        report.Bytes = bytes->GetUInt64();
      if (const QOROptTinyItem* refusal = record.Find(LogLineRefusal))
        report.Refusal = refusal->GetByte() != 0;
      if (const QOROptTinyItem* kind = record.Find(LogLineKindField))
        report.Kind = static_cast<LogLineKind>(kind->GetInt32());
      if (const QOROptTinyItem* reason = record.Find(LogLineReason))
        report.Reason = reason->GetWideString();
      break;
    case ReportCurrentItem:
      report.Text = value->GetWideString();
      break;
    case ReportCompareHeld:
    case ReportRunning:
    case ReportTreesDiffer:
      // Held, running and differ messages carry a single byte; ReportRunning with Flag 0 is what
      // JobEnded looks for.
      report.Flag = value->GetByte();
      break;
    case ReportOverallProgress:
    case ReportItemProgress:
      report.Fraction = value->GetDouble();
      break;
    case ReportCopyPlan:
    case ReportDeletionQuestion:  // the entries, their bytes
      // Here field 1 is the byte total, not a colour as for log lines.
      report.Items = value->GetUInt64();
      if (const QOROptTinyItem* bytes = record.Find(1)) report.Bytes = bytes->GetUInt64();
      break;
    default:
      break;
  }
  return report;
}

// A job has ended in one of two shapes, both needing at least two reports. Normal: the last report
// is ReportRunning with Flag 0, preceded by a blank log line or by ReportCompareHeld with Flag 1,
// for example [..., log "", Running 0]. Abnormal: a blank log line right after "Process canceled"
// or "Internal Error".
bool JobEnded(const std::vector<Report>& reports) {
  const std::size_t n = reports.size();
  if (n >= 2 && reports[n - 1].Type == ReportRunning && reports[n - 1].Flag == 0) {
    // A normal end: nothing that can be cancelled comes after the blank line.
    const Report& before = reports[n - 2];
    if (before.IsLog(u"") || (before.Type == ReportCompareHeld && before.Flag == 1)) return true;
  }
  return n >= 2 && reports[n - 1].IsLog(u"") && IsEndingLine(reports[n - 2]);
}

// Resume runs in the body, so the worker starts only once both channels it was given exist.
WorkerHarness::WorkerHarness() : worker_(requests_, reports_) { worker_.Resume(); }

// The worker is asked to stop and then awaited until Alive drops to zero, so it never touches the
// channels after they are destroyed.
WorkerHarness::~WorkerHarness() {
  worker_.KeepRunning.store(0);
  while (worker_.Alive.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::vector<Report> WorkerHarness::Run(JobType type, const QORJobRequest& request,
                                       const Observer& observer) {
  // The observer sees each report as it arrives, together with the worker, so it can act while the
  // job is still running.
  SendJobRequest(requests_, type, request);
  return Collect(JobEnded, observer);
}

std::vector<Report> WorkerHarness::RunReset() {
  SendResetRequest(requests_);
  // A reset counts as done at its first report.
  return Collect([](const std::vector<Report>& reports) { return !reports.empty(); }, {});
}

// JobEnded is checked against the whole list after each report, so each job's ending shape is
// counted once, when its last report arrives; with jobs 0 this returns after the first report.
std::vector<Report> WorkerHarness::CollectJobs(int jobs) {
  int ended = 0;
  return Collect(
      [&ended, jobs](const std::vector<Report>& reports) {
        if (JobEnded(reports)) ++ended;
        return ended == jobs;
      },
      {});
}

// Takes only what is already waiting, without polling; an empty vector when nothing is waiting.
std::vector<Report> WorkerHarness::TakeWaiting() {
  std::vector<Report> reports;
  while (QORChannelData* const message = reports_.Take()) {
    reports.push_back(DecodeReport(*message));
    reports_.MarkConsumed(message);
  }
  return reports;
}

// The deadline is checked only when no message is waiting, so it bounds a silent stretch, not the
// whole job. Each message is marked consumed before the observer runs, and the predicate sees the
// full list including the newest report.
std::vector<Report> WorkerHarness::Collect(
    const std::function<bool(const std::vector<Report>&)>& ended, const Observer& observer) {
  std::vector<Report> reports;
  const auto deadline = std::chrono::steady_clock::now() + kJobTimeLimit;
  for (;;) {
    QORChannelData* const message = reports_.Take();
    if (message == nullptr) {
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("the job did not end in time");
      }
      std::this_thread::yield();
      continue;
    }
    reports.push_back(DecodeReport(*message));
    reports_.MarkConsumed(message);
    if (observer) observer(reports.back(), worker_);
    if (ended(reports)) return reports;
  }
}

// Formats each log line as "colour|text", for example "6|Mirror (full) finished"; other report
// types are left out.
std::vector<std::string> LogLines(const std::vector<Report>& reports) {
  std::vector<std::string> lines;
  for (const Report& report : reports) {
    if (report.Type == ReportLogLine) {
      lines.push_back(std::to_string(report.Colour) + "|" + Utf8(report.Text));
    }
  }
  return lines;
}

// Only red lines, without the colour prefix; a non-empty reason is appended in parentheses.
std::vector<std::string> ErrorLines(const std::vector<Report>& reports) {
  std::vector<std::string> lines;
  for (const Report& report : reports) {
    if (report.Type != ReportLogLine || report.Colour != LogRed) continue;
    std::string line = Utf8(report.Text);
    if (!report.Reason.empty()) line += " (" + Utf8(report.Reason) + ")";
    lines.push_back(std::move(line));
  }
  return lines;
}

// Matches against the formatted "colour|text" line, so part can also match the colour prefix.
std::vector<std::string> LinesWith(const std::vector<Report>& reports, std::string_view part) {
  std::vector<std::string> lines;
  for (const std::string& line : LogLines(reports)) {
    if (line.find(part) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

bool Refused(const std::vector<Report>& reports) {
  return std::any_of(reports.begin(), reports.end(), [](const Report& r) { return r.Refusal; });
}

// The fractions of one report type, in arrival order.
std::vector<double> Progress(const std::vector<Report>& reports, ReportType type) {
  std::vector<double> values;
  for (const Report& report : reports) {
    if (report.Type == type) values.push_back(report.Fraction);
  }
  return values;
}

std::string Utf8(std::u16string_view text) { return QORToNativeName(text); }

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

// Creates the subdirectory first, so the root handed to a job exists.
std::u16string TempDir::Root(const std::string& name) const {
  std::filesystem::create_directories(path_ / name);
  return RootOf(path_ / name);
}

#ifdef _WIN32
namespace {

// With the extended-length prefix, which takes only backslashes.
std::wstring Native(std::filesystem::path path) {
  // The extended-length prefix turns off the conversion of forward slashes, so make_preferred must
  // turn them into backslashes first.
  return L"\\\\?\\" + path.make_preferred().wstring();
}

// Creates or truncates the file with no sharing and throws a system_error carrying the Win32 error
// code.
HANDLE OpenForWriting(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  const HANDLE file = CreateFileW(Native(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            path.string());
  }
  return file;
}

}  // namespace

TempDir::TempDir(const std::filesystem::path& base) {
  std::random_device random;
  // Up to 100 names made of a random number followed by the process id; CreateDirectoryW fails on
  // a name that already exists, so a taken name is simply tried again.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::filesystem::path candidate =
        base / ("qor_engine_" + std::to_string(random()) + std::to_string(GetCurrentProcessId()));
    if (CreateDirectoryW(Native(candidate).c_str(), nullptr)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no temporary directory");
}

TempDir::~TempDir() { RemoveTree(std::filesystem::path(path_).make_preferred().wstring()); }

std::u16string RootOf(const std::filesystem::path& directory) {
  return QORAddBackslash(directory.u16string());
}

void WriteFile(const std::filesystem::path& path, std::string_view content) {
  const HANDLE file = OpenForWriting(path);
  DWORD written = 0;
  // One write of the whole content; the check on written catches a short write.
  const BOOL ok =
      ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != content.size()) throw std::runtime_error("write failed: " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
  // The share modes let the file be read while another handle holds it open for writing or
  // deletion.
  const HANDLE file = CreateFileW(Native(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            path.string());
  }
  std::string content;
  std::vector<char> block(65536);
  // Reads 64 KiB blocks until a read fails or returns zero bytes at end of file.
  for (DWORD n = 0;
       ::ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &n, nullptr) && n > 0;) {
    content.append(block.data(), n);
  }
  CloseHandle(file);
  return content;
}

// Only moves the end of file; no data is written.
void WriteSparseFile(const std::filesystem::path& path, std::uint64_t size) {
  const HANDLE file = OpenForWriting(path);
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  const BOOL ok = SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end);
  CloseHandle(file);
  if (!ok) throw std::runtime_error("cannot size " + path.string());
}

void SetModified(const std::filesystem::path& path, std::int64_t unixSeconds) {
  const HANDLE entry =
      CreateFileW(Native(path).c_str(), FILE_WRITE_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // FILETIME counts 100 ns ticks since 1601, 11644473600 seconds before 1970; 1600000000 gives
  // (1600000000 + 11644473600) * 10000000 = 132444736000000000. Last access and last write are
  // both set, creation time is left alone.
  const auto ticks = static_cast<std::uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  const BOOL ok = entry != INVALID_HANDLE_VALUE && SetFileTime(entry, nullptr, &time, &time);
  if (entry != INVALID_HANDLE_VALUE) CloseHandle(entry);
  if (!ok) throw std::runtime_error("cannot set the time of " + path.string());
}

bool IsLink(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(Native(path).c_str());
  // Any reparse point counts as a link here.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void MakeLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  // A relative target is resolved against the link's directory to choose a directory or a file
  // link.
  const DWORD kind =
      std::filesystem::is_directory(link.parent_path() / target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  if (!CreateSymbolicLinkW(Native(link).c_str(), target.c_str(),
                           kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    throw std::runtime_error("cannot make the link " + link.string());
  }
}

std::filesystem::path LinkTarget(const std::filesystem::path& path) {
  std::u16string target;
  if (!QORReadLink(path.u16string(), &target))
    throw std::runtime_error("no link: " + path.string());
  return std::filesystem::path(target);
}

std::vector<std::string> EntryNames(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  // Recursive, so directories appear as well as files, as relative names with forward slashes,
  // sorted, for example "logs" before "logs/yesterday".
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    names.push_back(
        QORToNativeName(entry.path().lexically_relative(directory).generic_u16string()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

int OpenDescriptorCount() {
  DWORD count = 0;
  // The process's handle count stands in for a descriptor count; it stays 0 if the call fails.
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return static_cast<int>(count);
}
#else
TempDir::TempDir(const std::filesystem::path& base) {
  // mkdtemp replaces the XXXXXX in place and creates the directory with mode 0700.
  std::string pattern = (base / "qor_engine_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Directories a test made unreadable or unwritable are opened up first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Directories, but not links to them, are opened to 0700 so remove_all can enter and empty
    // them; every error is ignored.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::u16string RootOf(const std::filesystem::path& directory) {
  // The root form on POSIX is the native path with one "/" appended.
  return QORFromNativeName(directory.native()) + u"/";
}

void WriteFile(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
  WriteAll(fd, content.data(), content.size());
  close(fd);
}

std::string ReadFile(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
  std::string content;
  char block[65536];
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) content.append(block, n);
  close(fd);
  return content;
}

void WriteSparseFile(const std::filesystem::path& path, std::uint64_t size) {
  std::filesystem::create_directories(path.parent_path());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    throw std::system_error(errno, std::generic_category(), path.string());
  }
  close(fd);
}

void SetModified(const std::filesystem::path& path, std::int64_t unixSeconds) {
  struct timespec times[2] = {};
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(unixSeconds);
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::system_error(errno, std::generic_category(), path.string());
  }
}

bool IsLink(const std::filesystem::path& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

void MakeLink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::filesystem::create_symlink(target, link);
}

std::filesystem::path LinkTarget(const std::filesystem::path& path) {
  return std::filesystem::read_symlink(path);
}

std::vector<std::string> EntryNames(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    // Native relative names, sorted like the Windows form.
    names.push_back(entry.path().lexically_relative(directory).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

int OpenDescriptorCount() {
  int count = 0;
  // Each entry of /proc/self/fd is one open descriptor of this process.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

SmallFileSystem::SmallFileSystem(const std::filesystem::path& directory, std::uint64_t bytes)
    : directory_(directory) {
  std::filesystem::create_directories(directory);
  // The size is in bytes, for example 1048576 gives "size=1048576,mode=0755".
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  mounted_ = mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  // On failure the directory stays a plain one and why_ holds the reason from errno.
  if (!mounted_) why_ = std::string("no tmpfs could be mounted here: ") + std::strerror(errno);
}

SmallFileSystem::~SmallFileSystem() {
  // MNT_DETACH unmounts even while something inside is still open.
  if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
}

// The child writes each report as type, colour, flag, fraction, items, bytes, text length
// and text; the parent reads them back until the pipe closes.
std::vector<Report> RunInChild(const std::function<std::vector<Report>()>& body, int* status) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  const pid_t child = fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    // The child keeps only the write end; the parent closes it in turn, so the read loop sees end
    // of file once the child has closed its copy.
    close(pipeEnds[0]);
    int code = 0;
    try {
      for (const Report& report : body()) {
        const std::uint32_t length = static_cast<std::uint32_t>(report.Text.size());
        WriteAll(pipeEnds[1], &report.Type, sizeof report.Type);
        WriteAll(pipeEnds[1], &report.Colour, sizeof report.Colour);
        WriteAll(pipeEnds[1], &report.Flag, sizeof report.Flag);
        WriteAll(pipeEnds[1], &report.Fraction, sizeof report.Fraction);
        WriteAll(pipeEnds[1], &report.Items, sizeof report.Items);
        WriteAll(pipeEnds[1], &report.Bytes, sizeof report.Bytes);
        WriteAll(pipeEnds[1], &length, sizeof length);
        // Length counts char16_t units, so the byte count is twice the length.
        WriteAll(pipeEnds[1], report.Text.data(), length * sizeof(char16_t));
      }
    } catch (...) {
      // A throwing body exits with code 2 after whatever reports were already written; _exit skips
      // destructors and atexit handlers inherited from the parent.
      code = 2;
    }
    close(pipeEnds[1]);
    _exit(code);
  }
  close(pipeEnds[1]);
  std::vector<Report> reports;
  for (;;) {
    Report report;
    std::uint32_t length = 0;
    // End of stream at a record's first field ends the loop normally; a record cut off later is
    // dropped.
    if (!ReadAll(pipeEnds[0], &report.Type, sizeof report.Type)) break;
    if (!ReadAll(pipeEnds[0], &report.Colour, sizeof report.Colour) ||
        !ReadAll(pipeEnds[0], &report.Flag, sizeof report.Flag) ||
        !ReadAll(pipeEnds[0], &report.Fraction, sizeof report.Fraction) ||
        !ReadAll(pipeEnds[0], &report.Items, sizeof report.Items) ||
        !ReadAll(pipeEnds[0], &report.Bytes, sizeof report.Bytes) ||
        !ReadAll(pipeEnds[0], &length, sizeof length)) {
      break;
    }
    report.Text.resize(length);
    if (!ReadAll(pipeEnds[0], report.Text.data(), length * sizeof(char16_t))) break;
    reports.push_back(std::move(report));
  }
  close(pipeEnds[0]);
  int waitStatus = 0;
  waitpid(child, &waitStatus, 0);
  *status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
  return reports;
}

#endif

}  // namespace qor_test
