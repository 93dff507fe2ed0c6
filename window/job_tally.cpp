/*
 * Tallies a job from its log lines: Begin clears every figure and notes the start, then Count
 * files each line by its colour or its opening words.
 */
#include "window/job_tally.h"

#include "engine/protocol.h"

void QORJobTally::Begin(std::chrono::steady_clock::time_point now) {
  *this = QORJobTally{};
  Started = now;
}

void QORJobTally::Count(std::u16string_view text, std::int32_t colour, std::uint64_t bytes) {
  // A red line counts as an error only, whatever its text.
  if (colour == LogRed) {
    ++Errors;
  } else if (text.starts_with(u"File is copied - ") || text.starts_with(u"Link is created - ")) {
    ++Copied;
    Bytes += bytes;
  } else if (text.starts_with(u"File is deleted - ") ||
             text.starts_with(u"Directory is deleted - ")) {
    ++Deleted;
  } else if (text.starts_with(u"Directory is created - ")) {
    ++Created;
  }
}
