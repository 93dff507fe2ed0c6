// The settings file: the two directory histories as a tagged record (field 1
// left, field 2 right), sealed by a 16-byte keyed digest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using QORHistory = std::vector<std::u16string>;

// What a file that passed every check held; a field the file lacks stays empty.
struct QORSettingsContent {
  std::optional<QORHistory> Left;
  std::optional<QORHistory> Right;
};

// "Options.cfg" in the directory of the executable; for an installed program
// (one in a "bin" folder: QORIsInstalledProgramFolder) in the user's
// configuration folder, $XDG_CONFIG_HOME/qormirror/ (platform/state_folder.h).
// Empty when there is no place for it.
std::u16string QORSettingsFilePath();

// Payload followed by the chained digest, exactly the bytes SaveSettings writes.
std::vector<std::uint8_t> QORBuildSettingsFile(const QORHistory& left, const QORHistory& right);
// Size bounds, digest in either mode, lenient record parse; nullopt when a check fails.
std::optional<QORSettingsContent> QORParseSettingsFile(const std::uint8_t* bytes,
                                                       std::int64_t size);

// File I/O around the two above. Loading first clears a read-only/hidden/system
// mark (the file is opened for writing); every failure is silent.
std::optional<QORSettingsContent> QORLoadSettingsFile(std::u16string_view path);
// Saving makes the file's folder (mode 0700) when it is missing.
void QORSaveSettingsFile(std::u16string_view path, const QORHistory& left, const QORHistory& right);

// Each entry followed by CR LF.
std::u16string QORJoinHistoryText(const QORHistory& entries);
// Split at CR, LF, CR LF and U+2028; a NUL ends the text; no empty last entry.
QORHistory QORSplitHistoryText(std::u16string_view text);
