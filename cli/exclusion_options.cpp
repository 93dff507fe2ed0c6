#include "cli/exclusion_options.h"

#include <string_view>

#include "engine/exclusions.h"
#include "fs/file_ops.h"
#include "platform/name_conversion.h"

namespace {

// The file's bytes; false when it cannot be opened or read to its end.
bool ReadWholeFile(std::u16string_view path, std::string* bytes) {
  const QORScopedFile file(QORFileOpen(path, /*forWrite=*/false));
  if (!file.Valid()) return false;
  char buffer[65536];
  for (;;) {
    const std::int64_t count = QORFileRead(file.Get(), buffer, sizeof buffer);
    if (count < 0) return false;
    if (count == 0) return true;
    bytes->append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace

QORGatheredExclusions QORGatherExclusions(const std::vector<QORExclusionOption>& options,
                                          bool caseSensitive) {
  QORGatheredExclusions gathered;
  for (const QORExclusionOption& option : options) {
    if (!option.FromFile) {
      gathered.Patterns.push_back(option.Value);
      continue;
    }
    std::string bytes;
    if (!ReadWholeFile(option.Value, &bytes)) {
      gathered.Refusal = u"Exclusion file cannot be read - " + option.Value;
      return gathered;
    }
    // Names and patterns alike: bytes that are no UTF-8 are kept as they are.
    for (std::u16string& pattern : QORSplitExclusionFile(QORFromNativeName(bytes))) {
      gathered.Patterns.push_back(std::move(pattern));
    }
  }
  QORExclusions exclusions;
  QORExclusionError error;
  if (!exclusions.Compile(gathered.Patterns, caseSensitive, &error)) {
    gathered.Refusal = error.Message();
  }
  return gathered;
}
