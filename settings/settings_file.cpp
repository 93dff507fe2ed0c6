#include "settings/settings_file.h"

#include <algorithm>
#include <span>

#include "core/tagged_record.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "platform/executable_path.h"
#include "settings/digest.h"
#include "settings/file_replace.h"
#include "settings/settings_key.h"

namespace {

constexpr std::int32_t kLeftField = 1;
constexpr std::int32_t kRightField = 2;
constexpr std::int32_t kDigestLength = 16;
// A file must be longer than its digest and shorter than 16 MiB.
constexpr std::int64_t kFileSizeLimit = 16 * 1024 * 1024;
constexpr std::u16string_view kFileName = u"Options.cfg";
// The new file is written beside the old one and then renamed over it.
constexpr std::u16string_view kPendingSuffix = u".tmp";

enum class DigestMode { Chained, Summed };

bool DigestMatches(QORCrypt& crypt, std::span<const std::uint8_t> payload,
                   std::span<const std::uint8_t> stored, DigestMode mode) {
  crypt.Prepare(kDigestLength);
  if (mode == DigestMode::Chained)
    crypt.UpdateChained(payload);
  else
    crypt.UpdateSummed(payload);
  const std::unique_ptr<std::uint8_t[]> digest = crypt.Final();
  return std::equal(stored.begin(), stored.end(), digest.get());
}

bool WriteWholeFile(QORFileHandle handle, const std::vector<std::uint8_t>& bytes) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  return QORFileWrite(handle, bytes.data(), size) == size;
}

}  // namespace

std::u16string QORSettingsFilePath() {
  const std::u16string executable = QORExecutablePath();
  // Without the executable's own path there is no place for the file (the
  // bare separator would put it at the file-system root).
  if (executable.empty()) return {};
  return QORAddBackslash(QORExtractPath(executable)) + std::u16string(kFileName);
}

std::u16string QORJoinHistoryText(const QORHistory& entries) {
  std::u16string text;
  for (const std::u16string& entry : entries) {
    text += entry;
    text += u"\r\n";
  }
  return text;
}

QORHistory QORSplitHistoryText(std::u16string_view text) {
  text = text.substr(0, text.find(u'\0'));
  QORHistory entries;
  std::size_t start = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char16_t unit = text[k];
    if (unit != u'\r' && unit != u'\n' && unit != u'\u2028') continue;
    entries.emplace_back(text.substr(start, k - start));
    if (unit == u'\r' && k + 1 < text.size() && text[k + 1] == u'\n') ++k;
    start = k + 1;
  }
  if (start < text.size()) entries.emplace_back(text.substr(start));
  return entries;
}

std::vector<std::uint8_t> QORBuildSettingsFile(const QORHistory& left, const QORHistory& right) {
  QOROptTiny record;
  record.Add(kLeftField).SetWideString(QORJoinHistoryText(left));
  record.Add(kRightField).SetWideString(QORJoinHistoryText(right));
  const auto payloadSize = static_cast<std::size_t>(record.GetSize());
  std::vector<std::uint8_t> file(payloadSize + kDigestLength);
  record.SaveTo(file.data());

  QORCrypt crypt;
  QORSetupSettingsDigest(crypt);
  crypt.Prepare(kDigestLength);
  crypt.UpdateChained({file.data(), payloadSize});
  const std::unique_ptr<std::uint8_t[]> digest = crypt.Final();
  std::copy_n(digest.get(), kDigestLength, file.begin() + static_cast<std::ptrdiff_t>(payloadSize));
  return file;
}

std::optional<QORSettingsContent> QORParseSettingsFile(const std::uint8_t* bytes,
                                                       std::int64_t size) {
  if (size <= kDigestLength || size >= kFileSizeLimit) return std::nullopt;
  const auto payloadSize = static_cast<std::size_t>(size - kDigestLength);
  const std::span<const std::uint8_t> payload(bytes, payloadSize);
  const std::span<const std::uint8_t> stored(bytes + payloadSize, kDigestLength);

  QORCrypt crypt;
  QORSetupSettingsDigest(crypt);
  if (!DigestMatches(crypt, payload, stored, DigestMode::Chained) &&
      !DigestMatches(crypt, payload, stored, DigestMode::Summed))
    return std::nullopt;

  QOROptTiny record;
  record.LoadFrom(payload.data(), static_cast<std::int32_t>(payloadSize));
  QORSettingsContent content;
  if (const QOROptTinyItem* field = record.Find(kLeftField))
    content.Left = QORSplitHistoryText(field->GetWideString());
  if (const QOROptTinyItem* field = record.Find(kRightField))
    content.Right = QORSplitHistoryText(field->GetWideString());
  return content;
}

std::optional<QORSettingsContent> QORLoadSettingsFile(std::u16string_view path) {
  if (path.empty() || !QORFileExists(path)) return std::nullopt;
  // Opening for writing also takes away a read-only mark, so that the save at
  // the end of the run can replace the file.
  const QORScopedFile file(QORFileOpen(path, /*forWrite=*/true));
  if (!file.Valid()) return std::nullopt;
  const std::int64_t size = QORFileSeekEnd(file.Get());
  if (size <= kDigestLength || size >= kFileSizeLimit) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (QORFileSeek(file.Get(), 0) != 0 || QORFileRead(file.Get(), bytes.data(), size) != size)
    return std::nullopt;
  return QORParseSettingsFile(bytes.data(), size);
}

void QORSaveSettingsFile(std::u16string_view path, const QORHistory& left,
                         const QORHistory& right) {
  if (path.empty()) return;
  const std::vector<std::uint8_t> bytes = QORBuildSettingsFile(left, right);

  // A write that fails half-way (disk full, size limit) must not cost the
  // histories saved last time, so the old file is replaced only by a complete
  // new one. Where no file can be made beside it, it is rewritten in place.
  const std::u16string pending = std::u16string(path) + std::u16string(kPendingSuffix);
  QORScopedFile file(QORFileCreate(pending));
  if (!file.Valid()) {
    const QORScopedFile inPlace(QORFileCreate(path));
    if (inPlace.Valid()) WriteWholeFile(inPlace.Get(), bytes);
    return;
  }
  const bool written = WriteWholeFile(file.Get(), bytes);
  file.Close();
  if (!written || !QORReplaceFile(pending, path)) QORFileDelete(pending);
}
