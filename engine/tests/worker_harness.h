// Runs jobs on a real worker thread through real channels, as the window does,
// and hands back the reports decoded; plus small helpers for real trees in
// temporary directories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "engine/protocol.h"
#include "engine/worker.h"

namespace qor_test {

// The user and group "nobody", which the tests that need permission bits to bind
// drop to in a child process.
inline constexpr std::uint32_t kNobody = 65534;

struct Report {
  std::int32_t Type = -1;
  std::u16string Text;       // log line or current item
  std::int32_t Colour = -1;  // log line
  double Fraction = -1;      // progress
  std::int32_t Flag = -1;    // CompareHeld, Running, TreesDiffer
  std::uint64_t Items = 0;   // copy plan; entries of a deletion question
  std::uint64_t Bytes = 0;   // copy plan; a copied file's log line
  bool Refusal = false;      // a log line that refuses the job
  std::u16string Reason;     // the system's reason an error line carries
  // What a log line records, for a caller that counts a job.
  LogLineKind Kind = LineOther;

  bool IsLog(std::u16string_view text) const { return Type == ReportLogLine && Text == text; }
};

// One worker with its two channels, resumed at construction and shut down (and
// joined) at destruction.
class WorkerHarness {
 public:
  // Sees each report as it arrives, with the worker (to set CancelRequested).
  using Observer = std::function<void(const Report&, ZB_Thread&)>;

  WorkerHarness();
  ~WorkerHarness();
  WorkerHarness(const WorkerHarness&) = delete;
  WorkerHarness& operator=(const WorkerHarness&) = delete;

  // Posts the job and collects its reports up to and including its last one.
  std::vector<Report> Run(JobType type, const QORJobRequest& request,
                          const Observer& observer = {});
  std::vector<Report> RunReset();
  // Collects the reports of the next `jobs` jobs posted before (resets excluded).
  std::vector<Report> CollectJobs(int jobs);

  ZB_Thread& Worker() { return worker_; }
  QORChannel& Requests() { return requests_; }
  // Reports waiting now, without waiting for more.
  std::vector<Report> TakeWaiting();

 private:
  std::vector<Report> Collect(const std::function<bool(const std::vector<Report>&)>& ended,
                              const Observer& observer);

  QORChannel requests_;
  QORChannel reports_;
  ZB_Thread worker_;
};

Report DecodeReport(const QORChannelData& message);
// True once reports holds a whole job: a normal end or one of the two endings.
bool JobEnded(const std::vector<Report>& reports);

// The log lines of a job, each as "colour|text" in UTF-8 for readable failures.
std::vector<std::string> LogLines(const std::vector<Report>& reports);
// The error lines (red) of a job as the command line shows them: "text",
// then " (reason)" when the line carries one, in UTF-8.
std::vector<std::string> ErrorLines(const std::vector<Report>& reports);
// Those of the lines that hold part.
std::vector<std::string> LinesWith(const std::vector<Report>& reports, std::string_view part);
// True when a line of the reports refuses the job.
bool Refused(const std::vector<Report>& reports);
// The values of the progress reports of one type.
std::vector<double> Progress(const std::vector<Report>& reports, ReportType type);
std::string Utf8(std::u16string_view text);

// A temporary directory removed with everything in it.
class TempDir {
 public:
  TempDir();
  // Made inside base rather than the system's temporary directory.
  explicit TempDir(const std::filesystem::path& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // A directory below it (made) as a root ending in a separator, for a request.
  std::u16string Root(const std::string& name) const;
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The directory as a root of a request: ending in the platform's separator.
std::u16string RootOf(const std::filesystem::path& directory);
void WriteFile(const std::filesystem::path& path, std::string_view content);
std::string ReadFile(const std::filesystem::path& path);
// A file of the given size whose bytes are all zero, without writing them.
void WriteSparseFile(const std::filesystem::path& path, std::uint64_t size);
void SetModified(const std::filesystem::path& path, std::int64_t unixSeconds);
bool IsLink(const std::filesystem::path& path);
// Makes a symbolic link at link to target (a link to a directory when target
// is one). Tests that make links first skip where none can be made
// (QOR_SKIP_WITHOUT_LINKS in fs/tests/temp_tree.h).
void MakeLink(const std::filesystem::path& target, const std::filesystem::path& link);
// The target of the link at path as it was made.
std::filesystem::path LinkTarget(const std::filesystem::path& path);
// Every entry below directory as a relative path written with '/', sorted;
// links are not followed.
std::vector<std::string> EntryNames(const std::filesystem::path& directory);
// Descriptors (handles on Windows) the process holds.
int OpenDescriptorCount();

#ifndef _WIN32
// A tmpfs of the given size mounted on a directory (made if missing) for the
// life of the object: a file system that fills up. Where this process may not
// mount (not root, or a container that forbids it), Mounted() is false and
// Why() says why, for the test to skip.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::filesystem::path& directory, std::uint64_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }

 private:
  std::filesystem::path directory_;
  bool mounted_ = false;
  std::string why_;
};

// Runs body in a forked child and hands back the reports it returns; the
// child's exit status (0 when body returned) goes to *status.
std::vector<Report> RunInChild(const std::function<std::vector<Report>()>& body, int* status);
#endif

}  // namespace qor_test
