// What one job did, counted from the kinds of its log lines as they arrive:
// the figures of the window's status line and of an unattended run's progress
// line, summary and exit code.
#pragma once

#include <chrono>
#include <cstdint>

#include "engine/protocol.h"

struct QORJobTally {
  // Starts a new job's count.
  void Begin(std::chrono::steady_clock::time_point now);
  // One log line of the job; bytes is what a copy's line carries (0 otherwise).
  void Count(LogLineKind kind, std::int32_t colour, bool refusal, std::uint64_t bytes);

  std::int64_t Copied = 0;   // files copied and links created
  std::int64_t Deleted = 0;  // files and directories deleted
  std::int64_t Created = 0;  // directories created
  std::int64_t Changed = 0;  // entries whose attributes alone were changed in place
  // Error lines of the items that failed; neither a refusal of the whole job
  // nor the "Internal Error" that ends one.
  std::int64_t Failed = 0;
  std::uint64_t Bytes = 0;  // bytes written by the copies
  // The differences a comparison found, by kind.
  std::int64_t MissingInMirror = 0;
  std::int64_t OnlyInMirror = 0;
  std::int64_t Different = 0;
  std::chrono::steady_clock::time_point Started{};
};
