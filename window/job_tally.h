// What one job did, counted from its log lines as they arrive: the figures
// of the window's status line and of an unattended run's summary and exit code.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

struct QORJobTally {
  // Starts a new job's count.
  void Begin(std::chrono::steady_clock::time_point now);
  // One log line of the job; bytes is what a copied file's line carries (0 otherwise).
  void Count(std::u16string_view text, std::int32_t colour, std::uint64_t bytes);

  std::int64_t Copied = 0;   // files copied and links created
  std::int64_t Deleted = 0;  // files and directories deleted
  std::int64_t Created = 0;  // directories created
  std::int64_t Errors = 0;   // error lines
  std::uint64_t Bytes = 0;   // bytes written by the copies
  std::chrono::steady_clock::time_point Started{};
};
