/*
 * Counts one job's log lines into its figures. Begin wipes every counter and stamps the start
 * time, and Count adds each arriving line to the figure its kind names.
 */
#include "control/job_tally.h"

void QORJobTally::Begin(std::chrono::steady_clock::time_point now) {
  *this = QORJobTally{};
  Started = now;
}

void QORJobTally::Count(LogLineKind kind, std::int32_t colour, bool refusal, std::uint64_t bytes) {
  switch (kind) {
    case LineFileCopied:
    case LineLinkCreated:
      ++Copied;
      Bytes += bytes;
      return;
    case LineFileDeleted:
    case LineDirectoryDeleted:
      ++Deleted;
      return;
    case LineDirectoryCreated:
      ++Created;
      return;
    case LineAttributesChanged:
      ++Changed;
      return;
    case LineMissingInMirror:
      ++MissingInMirror;
      return;
    case LineOnlyInMirror:
      ++OnlyInMirror;
      return;
    case LineDiffers:
      ++Different;
      return;
    // Returns before the red check, so the red line that ends a failed job never adds to Failed.
    case LineInternalError:
      return;
    case LineOther:
    case LineJobCanceled:
      break;
  }
  // Only lines of no counted kind get here: a red LineOther item error adds one to Failed, while a
  // red line marked as a refusal adds none.
  if (colour == LogRed && !refusal) ++Failed;
}
