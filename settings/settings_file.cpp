#include "settings/settings_file.h"

#include "fs/file_ops.h"
#include "fs/file_replace.h"
#include "fs/path.h"
#include "fs/private_folder.h"
#include "platform/executable_path.h"
#include "platform/state_folder.h"
#include "settings/settings_codec.h"

namespace {

constexpr std::u16string_view kFileName = u"Options.cfg";
// The new file is written beside the old one and then renamed over it.
constexpr std::u16string_view kPendingSuffix = u".tmp";

bool WriteWholeFile(QORFileHandle handle, const std::vector<std::uint8_t>& bytes) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  return QORFileWrite(handle, bytes.data(), size) == size;
}

// Writes bytes to a new file beside path and renames it over path, so that a
// write that fails half-way (disk full, size limit) leaves the histories saved
// last time as they were. False, with nothing changed, when no file can be made
// beside it or path is a symbolic link; the caller then rewrites path in place.
bool ReplaceThroughNewFile(std::u16string_view path, const std::vector<std::uint8_t>& bytes) {
  const std::uint32_t attributes = QORGetAttr(path);
  if (attributes != kQORInvalidAttributes && (attributes & kQORAttrReparsePoint) != 0) return false;
  const std::u16string pending = std::u16string(path) + std::u16string(kPendingSuffix);
  QORScopedFile file(QORFileCreate(pending));
  if (!file.Valid()) return false;
  const bool written = WriteWholeFile(file.Get(), bytes);
  file.Close();
  if (!written || !QORFileReplace(pending, path)) QORFileDelete(pending);
  return true;
}

}  // namespace

std::u16string QORSettingsFilePath() {
  const std::u16string executable = QORExecutablePath();
  // Without the executable's own path there is no place for the file (the
  // bare separator would put it at the file-system root).
  if (executable.empty()) return {};
  const std::u16string folder = QORExtractPath(executable);
  if (!QORIsInstalledProgramFolder(folder))
    return QORAddBackslash(folder) + std::u16string(kFileName);
  const std::u16string config = QORConfigFolder();
  return config.empty() ? std::u16string() : config + std::u16string(kFileName);
}

std::optional<QORSettingsContent> QORLoadSettingsFile(std::u16string_view path) {
  if (path.empty() || !QORFileExists(path)) return std::nullopt;
  // Opening for writing also takes away a read-only mark, so that the save at
  // the end of the run can replace the file.
  const QORScopedFile file(QORFileOpen(path, /*forWrite=*/true));
  if (!file.Valid()) return std::nullopt;
  const std::int64_t size = QORFileSeekEnd(file.Get());
  if (!QORSettingsFileSizeAccepted(size)) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (QORFileSeek(file.Get(), 0) != 0 || QORFileRead(file.Get(), bytes.data(), size) != size)
    return std::nullopt;
  return QORParseSettingsFile(bytes.data(), size);
}

void QORSaveSettingsFile(std::u16string_view path, const QORHistory& left,
                         const QORHistory& right) {
  if (path.empty()) return;
  // The user's configuration folder may not be there yet.
  const std::u16string folder = QORExtractPath(path);
  std::u16string why;
  if (!QORDirExists(folder) && !QORMakePrivateFolders(folder, why)) return;
  const std::vector<std::uint8_t> bytes = QORBuildSettingsFile(left, right);
  if (ReplaceThroughNewFile(path, bytes)) return;
  const QORScopedFile file(QORFileCreate(path));
  if (file.Valid()) WriteWholeFile(file.Get(), bytes);
}
