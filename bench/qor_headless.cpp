// Runs one job of the mirror engine without a window: posts the request, then
// consumes every report the way the window's report pump does, and prints how
// many log lines of each colour the job sent. Used by the benchmark and for
// profiling the engine.
//
//   qor_headless MASTER MIRROR JOB TYPE [CASE DOS]
//
// JOB is the job type (0 full mirror, 1 append, 2 compare, ...), TYPE the compare
// type 0 to 3, CASE and DOS are 0 or 1 (default 1 and 0). Exit status 0 when the
// job ended normally without an error line, 1 otherwise, 2 on a usage error.
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "core/channel.h"
#include "core/tagged_record.h"
#include "engine/protocol.h"
#include "engine/worker.h"
#include "fs/path.h"
#include "platform/name_conversion.h"

namespace {

constexpr int kColorCount = 8;
constexpr int kErrorColor = LogRed;
constexpr int kErrorLinesShown = 10;

struct Arguments {
  QORJobRequest Request;
  JobType Job = JobMirrorFull;
};

// What the pump has seen so far; the last values stand in for the window's label and bars.
struct ReportTally {
  std::array<std::uint64_t, kColorCount> LinesByColor{};
  std::uint64_t Reports = 0;
  std::u16string CurrentItem;
  double OverallProgress = 0;
  double ItemProgress = 0;
  bool CompareHeld = false;
  bool JobEnded = false;
};

bool ParseFlag(const char* text, bool* flag) {
  const std::string_view value(text);
  if (value != "0" && value != "1") return false;
  *flag = value == "1";
  return true;
}

bool ParseIndex(const char* text, int last, int* index) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > last) return false;
  *index = static_cast<int>(value);
  return true;
}

bool ParseArguments(int argc, char** argv, Arguments* arguments) {
  if (argc != 5 && argc != 7) return false;
  int job = 0;
  int compareType = 0;
  bool caseSensitive = true;
  bool dosTime = false;
  if (!ParseIndex(argv[3], JobSubtract, &job) ||
      !ParseIndex(argv[4], CompareSizeTimeBinary, &compareType)) {
    return false;
  }
  if (argc == 7 && (!ParseFlag(argv[5], &caseSensitive) || !ParseFlag(argv[6], &dosTime))) {
    return false;
  }
  // The window hands the engine roots that end in one separator.
  arguments->Request.MasterDir = QORAddBackslash(QORFromNativeName(argv[1]));
  arguments->Request.MirrorDir = QORAddBackslash(QORFromNativeName(argv[2]));
  arguments->Request.CompareType = compareType;
  arguments->Request.CaseSensitive = caseSensitive;
  arguments->Request.DosTime = dosTime;
  arguments->Job = static_cast<JobType>(job);
  return true;
}

// Applies one report as the window would: a report without field 0 changes
// nothing, a log line needs both fields.
void ApplyReport(const QORChannelData& message, JobType job, ReportTally& tally) {
  QOROptTiny record;
  record.LoadFrom(message.Data.get(), message.Length);
  ++tally.Reports;
  const QOROptTinyItem* const value = record.Find(0);
  if (value == nullptr) return;
  switch (message.Type) {
    case ReportLogLine: {
      const QOROptTinyItem* const color = record.Find(1);
      if (color == nullptr) return;
      const std::u16string line = value->GetWideString();
      const std::int32_t index = color->GetInt32();
      if (index < 0 || index >= kColorCount) return;
      if (index == kErrorColor && tally.LinesByColor[index] < kErrorLinesShown) {
        std::fprintf(stderr, "%s\n", QORToNativeName(line).c_str());
      }
      ++tally.LinesByColor[index];
      return;
    }
    case ReportCurrentItem:
      tally.CurrentItem = value->GetWideString();
      return;
    case ReportCompareHeld:
      tally.CompareHeld = value->GetByte() != 0;
      if (job == JobReset) tally.JobEnded = true;  // a reset's only report
      return;
    case ReportRunning:
      if (value->GetByte() == 0) tally.JobEnded = true;
      return;
    case ReportOverallProgress:
      tally.OverallProgress = value->GetDouble();
      return;
    case ReportItemProgress:
      tally.ItemProgress = value->GetDouble();
      return;
    default:
      return;
  }
}

// Takes and applies one report; false when none was waiting.
bool PumpOnce(QORChannel& reports, JobType job, ReportTally& tally) {
  QORChannelData* const message = reports.Take();
  if (message == nullptr) return false;
  ApplyReport(*message, job, tally);
  reports.MarkConsumed(message);
  return true;
}

void SleepOneMillisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void PrintTally(const ReportTally& tally, double seconds) {
  std::printf("job_seconds %.6f\nreports %llu\nlog_lines_by_colour", seconds,
              static_cast<unsigned long long>(tally.Reports));
  for (const std::uint64_t count : tally.LinesByColor) {
    std::printf(" %llu", static_cast<unsigned long long>(count));
  }
  std::printf("\ncompare_held %d\n", tally.CompareHeld ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!ParseArguments(argc, argv, &arguments)) {
    std::fprintf(stderr, "usage: %s MASTER MIRROR JOB(0-6) TYPE(0-3) [CASE(0|1) DOS(0|1)]\n",
                 argc > 0 ? argv[0] : "qor_headless");
    return 2;
  }
  // A write beyond RLIMIT_FSIZE must fail with EFBIG and be logged, not kill us.
  std::signal(SIGXFSZ, SIG_IGN);

  QORChannel requests;
  QORChannel reports;
  ReportTally tally;
  const auto started = std::chrono::steady_clock::now();
  {
    ZB_Thread worker(requests, reports);
    worker.Resume();
    if (arguments.Job == JobReset) {
      SendResetRequest(requests);
    } else {
      SendJobRequest(requests, arguments.Job, arguments.Request);
    }
    while (!tally.JobEnded) {
      if (!PumpOnce(reports, arguments.Job, tally)) SleepOneMillisecond();
    }
    // The endings of a failed job still send their closing lines after ReportRunning 0.
    worker.KeepRunning = 0;
    while (worker.Alive != 0) {
      if (!PumpOnce(reports, arguments.Job, tally)) SleepOneMillisecond();
    }
    while (PumpOnce(reports, arguments.Job, tally)) {
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  PrintTally(tally, elapsed.count());
  return tally.LinesByColor[kErrorColor] == 0 ? 0 : 1;
}
