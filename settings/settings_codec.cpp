/*
 * Encodes two directory histories as a tagged record with one wide-string field per side, and
 * seals the record by appending a 16-byte keyed digest. The build path always appends the chained
 * digest, while the check accepts either the chained or the summed digest of the bytes before the
 * last 16. Every digest runs Prepare, one update and Final on a QORCrypt that
 * QORSetupSettingsDigest has already set up. A file is read only after its size and seal pass.
 */
#include "settings/settings_codec.h"

#include <algorithm>

#include "core/tagged_record.h"
#include "settings/settings_key.h"

namespace {

constexpr std::int32_t kLeftField = 1;
constexpr std::int32_t kRightField = 2;
constexpr std::int32_t kDigestLength = kQORSettingsDigestLength;

enum class DigestMode { Chained, Summed };

// Prepare restarts the digest on the shared crypt, so the summed check that follows a failed
// chained one starts from a clean state; only the 16 stored bytes are compared.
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

}  // namespace

// Join followed by split gives back any history whose entries hold no CR, LF, U+2028 or NUL: {"a",
// ""} becomes "a\r\n\r\n" and splits to "a", "".
std::u16string QORJoinHistoryText(const QORHistory& entries) {
  std::u16string text;
  for (const std::u16string& entry : entries) {
    text += entry;
    text += u"\r\n";
  }
  return text;
}

QORHistory QORSplitHistoryText(std::u16string_view text) {
  // When there is no NUL, find returns npos and the whole text is kept.
  text = text.substr(0, text.find(u'\0'));
  QORHistory entries;
  std::size_t start = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char16_t unit = text[k];
    if (unit != u'\r' && unit != u'\n' && unit != u'\u2028') continue;
    // Every break ends an entry, so "a\n\nb" yields "a", "", "b".
    entries.emplace_back(text.substr(start, k - start));
    // CR LF counts as one break; without this skip the LF would add an empty entry.
    if (unit == u'\r' && k + 1 < text.size() && text[k + 1] == u'\n') ++k;
    start = k + 1;
  }
  // Only text after the last break adds an entry, so a text that ends in a break adds none.
  if (start < text.size()) entries.emplace_back(text.substr(start));
  return entries;
}

std::vector<std::uint8_t> QORBuildSettingsPayload(const QORHistory& left, const QORHistory& right) {
  QOROptTiny record;
  record.Add(kLeftField).SetWideString(QORJoinHistoryText(left));
  record.Add(kRightField).SetWideString(QORJoinHistoryText(right));
  std::vector<std::uint8_t> payload(static_cast<std::size_t>(record.GetSize()));
  record.SaveTo(payload.data());
  return payload;
}

void QORAppendSettingsSeal(QORCrypt& crypt, std::vector<std::uint8_t>& file) {
  crypt.Prepare(kDigestLength);
  crypt.UpdateChained(file);
  const std::unique_ptr<std::uint8_t[]> digest = crypt.Final();
  file.insert(file.end(), digest.get(), digest.get() + kDigestLength);
}

bool QORSettingsSealMatches(QORCrypt& crypt, std::span<const std::uint8_t> file) {
  // The bound is checked first because it guarantees more than 16 bytes, so first and last below
  // cannot underflow.
  if (!QORSettingsFileSizeAccepted(static_cast<std::int64_t>(file.size()))) return false;
  const auto payload = file.first(file.size() - kDigestLength);
  const auto stored = file.last(kDigestLength);
  // The summed digest is computed only when the chained one does not match.
  return DigestMatches(crypt, payload, stored, DigestMode::Chained) ||
         DigestMatches(crypt, payload, stored, DigestMode::Summed);
}

QORSettingsContent QORReadSettingsPayload(std::span<const std::uint8_t> payload) {
  QOROptTiny record;
  record.LoadFrom(payload.data(), static_cast<std::int32_t>(payload.size()));
  QORSettingsContent content;
  // A field the record lacks leaves its optional empty, which differs from a field that is present
  // but holds no entries.
  if (const QOROptTinyItem* field = record.Find(kLeftField))
    content.Left = QORSplitHistoryText(field->GetWideString());
  if (const QOROptTinyItem* field = record.Find(kRightField))
    content.Right = QORSplitHistoryText(field->GetWideString());
  return content;
}

std::vector<std::uint8_t> QORBuildSettingsFile(const QORHistory& left, const QORHistory& right) {
  std::vector<std::uint8_t> file = QORBuildSettingsPayload(left, right);
  // Each call sets up its own QORCrypt with the built-in key.
  QORCrypt crypt;
  QORSetupSettingsDigest(crypt);
  QORAppendSettingsSeal(crypt, file);
  return file;
}

std::optional<QORSettingsContent> QORParseSettingsFile(const std::uint8_t* bytes,
                                                       std::int64_t size) {
  // The size is checked before the span is made, so a negative size is never converted to a huge
  // std::size_t.
  if (!QORSettingsFileSizeAccepted(size)) return std::nullopt;
  const std::span<const std::uint8_t> file(bytes, static_cast<std::size_t>(size));
  QORCrypt crypt;
  QORSetupSettingsDigest(crypt);
  if (!QORSettingsSealMatches(crypt, file)) return std::nullopt;
  return QORReadSettingsPayload(file.first(file.size() - kDigestLength));
}
