// The exclusion patterns of an unattended run, gathered from /EXCLUDE and
// /EXCLUDEFROM in the order they were given and checked before the job.
#pragma once

#include <optional>
#include <string>
#include <vector>

// One /EXCLUDE=pattern or /EXCLUDEFROM=file, its value as given.
struct QORExclusionOption {
  bool FromFile = false;
  std::u16string Value;

  friend bool operator==(const QORExclusionOption&, const QORExclusionOption&) = default;
};

struct QORGatheredExclusions {
  std::vector<std::u16string> Patterns;
  // Set when a file cannot be read or a pattern cannot be parsed: the line
  // that says which, for the log and standard error.
  std::optional<std::u16string> Refusal;
};

// Reads each exclusion file (one pattern per line, '#' comments) and checks
// every pattern under the case rule of the run.
QORGatheredExclusions QORGatherExclusions(const std::vector<QORExclusionOption>& options,
                                          bool caseSensitive);
