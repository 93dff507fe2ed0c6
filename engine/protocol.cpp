/*
 * Carries job requests to the worker and reports back from it over channels. A request is a tagged
 * record: SendJobRequest writes the optional fields only when they differ from their defaults.
 * ReadJobRequest and ReadMirrorDir restore each write field's default before reading, so an absent
 * field means the default. QORReporter builds each report in one reused byte buffer (BeginRecord,
 * then fields, then Post) and remembers the last shown item and bar positions so it can skip
 * repeats. Its log-line, item and progress Send methods throw QORUserCancel once a cancel is
 * requested; the Post methods never check.
 */
#include "engine/protocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/channel.h"
#include "core/little_endian.h"
#include "core/tagged_record.h"
#include "engine/exclusions.h"

namespace {

// A deletion limit in one field: the value in the low 63 bits, the top bit
// set for a percentage.
constexpr std::uint64_t kPercentBit = std::uint64_t{1} << 63;

void PostRecord(QORChannel& channel, std::int32_t type, const QOROptTiny& record) {
  // The record is serialised to memory first, then posted with the request type as the message
  // type.
  const QORMem bytes = record.SaveToMem();
  channel.Post(type, bytes.Data.get(), bytes.Length);
}

// The request's own fields that say how the mirror is written: each absent
// one takes its default.
void ReadWriteFields(const QOROptTiny& record, QORJobOptions& options) {
  // Each default is restored before reading, so a field the request left out never keeps a value
  // from an earlier request read into the same options.
  options.MaxDelete = QORDeletionLimit{};
  if (const QOROptTinyItem* field = record.Find(MaxDeleteField)) {
    const std::uint64_t packed = field->GetUInt64();
    // For example, 25 percent arrives as 2^63 + 25, giving Value 25 and Percent true, while a
    // limit of 500 entries arrives as plain 500.
    options.MaxDelete.Value = packed & ~kPercentBit;
    options.MaxDelete.Percent = (packed & kPercentBit) != 0;
  }
  options.Keep = QORKeepOptions{};
  if (const QOROptTinyItem* field = record.Find(SetAsideField)) {
    // Place takes the raw number sent. QORKeptVersions::Open treats any value other than the
    // versions and trash choices like deletion.
    options.Keep.Place = field->GetInt32();
  }
  if (const QOROptTinyItem* field = record.Find(VersionsFolderField)) {
    options.Keep.VersionsFolder = field->GetWideString();
  }
  if (const QOROptTinyItem* field = record.Find(KeepDaysField)) {
    options.Keep.KeepDays = field->GetInt32();
  }
  const QOROptTinyItem* verify = record.Find(VerifyField);
  // Verify is true only when the field is present and nonzero.
  options.Verify = verify != nullptr && verify->GetByte() != 0;
  options.AskBeforeDeleting = QORDeletionQuestion{};
  if (const QOROptTinyItem* field = record.Find(AskAboveEntriesField)) {
    options.AskBeforeDeleting.Entries = field->GetUInt64();
  }
  if (const QOROptTinyItem* field = record.Find(AskAbovePercentField)) {
    // Out-of-range percentages are clamped to 0..100. SendJobRequest omits 100, and Asked treats
    // it as no question by share.
    options.AskBeforeDeleting.Percent =
        static_cast<std::uint32_t>(std::clamp(field->GetInt32(), 0, 100));
  }
  options.CallsInFlight = 0;
  if (const QOROptTinyItem* field = record.Find(CallsInFlightField)) {
    // Clamped to 0..kQORMaxCallsInFlight; 0 is also the value an absent field leaves.
    options.CallsInFlight = std::clamp(field->GetInt32(), 0, kQORMaxCallsInFlight);
  }
}

// Stores the fields of a request that the payload carries into options.
void ReadFields(const QORChannelData& message, QORJobOptions& options, bool mirrorDirOnly) {
  QOROptTiny record;
  // Both entry points read the mirror root and the write fields. mirrorDirOnly stops before the
  // master root, comparison settings and exclusions, which then keep their earlier values.
  record.LoadFrom(message.Data.get(), message.Length);
  if (const QOROptTinyItem* field = record.Find(MirrorDir)) {
    options.MirrorRoot = field->GetWideString();
  }
  ReadWriteFields(record, options);
  if (mirrorDirOnly) return;
  if (const QOROptTinyItem* field = record.Find(MasterDir)) {
    options.MasterRoot = field->GetWideString();
  }
  if (const QOROptTinyItem* field = record.Find(CompareTypeField)) {
    options.CompareType = field->GetInt32();
  }
  if (const QOROptTinyItem* field = record.Find(CaseSensitiveField)) {
    options.CaseSensitive = field->GetByte() != 0;
  }
  if (const QOROptTinyItem* field = record.Find(DosTimeField)) {
    options.DosTime = field->GetByte() != 0;
  }
  const QOROptTinyItem* exclusions = record.Find(ExclusionsField);
  // An absent field clears the exclusions instead of leaving the earlier list.
  options.Exclusions = exclusions != nullptr ? QORPatternsFromKeptText(exclusions->GetWideString())
                                             : std::vector<std::u16string>();
}

// The bar position the window gives a fraction: floor(steps x fraction + 0.5),
// in extended precision; a fraction without one (not a number) is its own.
std::int64_t BarPosition(double fraction) {
  // For example, with a step count of 1000, the fraction 0.3335 gives floor(333.5 + 0.5) = 334.
  const long double position =
      std::floor(static_cast<long double>(QORReporter::kProgressSteps) * fraction + 0.5L);
  // NaN fails both comparisons, and so do huge values. All of them map to INT64_MIN + 1, and the
  // range check keeps the cast below defined.
  if (!(position >= -1e15L && position <= 1e15L)) return INT64_MIN + 1;
  return static_cast<std::int64_t>(position);
}

}  // namespace

void SendJobRequest(QORChannel& requests, JobType type, const QORJobRequest& request) {
  QOROptTiny record;
  // Both roots and the comparison settings are always written. The fields after them are added
  // only when they differ from the defaults that ReadWriteFields restores.
  record.Add(MasterDir).SetWideString(request.MasterDir);
  record.Add(MirrorDir).SetWideString(request.MirrorDir);
  record.Add(CompareTypeField).SetInt32(request.CompareType);
  record.Add(CaseSensitiveField).SetByte(request.CaseSensitive ? 1 : 0);
  record.Add(DosTimeField).SetByte(request.DosTime ? 1 : 0);
  if (!request.Exclusions.empty()) {
    record.Add(ExclusionsField).SetWideString(QORKeptPatternsText(request.Exclusions));
  }
  if (request.MaxDelete.Set()) {
    // The value is capped at 2^63 - 2 so it never reaches the percent bit, which is then or-ed in
    // for a percentage.
    const std::uint64_t value = std::min(request.MaxDelete.Value, ~kPercentBit - 1);
    record.Add(MaxDeleteField).SetUInt64(value | (request.MaxDelete.Percent ? kPercentBit : 0));
  }
  // The folder and days are sent only with a place other than deletion. A negative KeepDays is
  // left out, so the reader keeps its default.
  if (request.Keep.Place != EntriesDeleted) {
    record.Add(SetAsideField).SetInt32(request.Keep.Place);
    if (!request.Keep.VersionsFolder.empty()) {
      record.Add(VersionsFolderField).SetWideString(request.Keep.VersionsFolder);
    }
    if (request.Keep.KeepDays >= 0) record.Add(KeepDaysField).SetInt32(request.Keep.KeepDays);
  }
  if (request.Verify) record.Add(VerifyField).SetByte(1);
  // kNever means no question by count, so the field only travels when a real threshold is set.
  if (request.AskBeforeDeleting.Entries != QORDeletionQuestion::kNever) {
    record.Add(AskAboveEntriesField).SetUInt64(request.AskBeforeDeleting.Entries);
  }
  if (request.AskBeforeDeleting.Percent < 100) {
    record.Add(AskAbovePercentField)
        .SetInt32(static_cast<std::int32_t>(request.AskBeforeDeleting.Percent));
  }
  if (request.CallsInFlight != 0) record.Add(CallsInFlightField).SetInt32(request.CallsInFlight);
  PostRecord(requests, type, record);
}

// For example, 10 percent of 200 mirror entries lets 20 deletions pass (2000 > 2000 is false),
// while 21 exceed. A percentage above 100 counts as 100.
bool QORDeletionLimit::Exceeded(std::uint64_t entries, std::uint64_t mirrorEntries) const {
  // With no limit set, nothing is exceeded.
  if (!Set()) return false;
  // A count limit is strict: with Value 10, 10 deletions pass and 11 exceed.
  if (!Percent) return entries > Value;
  // entries / mirrorEntries > Value / 100 without rounding; entry counts stay
  // far below 2^57, so neither product overflows.
  return entries * 100 > std::min<std::uint64_t>(Value, 100) * mirrorEntries;
}

bool QORDeletionQuestion::Asked(std::uint64_t entries, std::uint64_t mirrorEntries) const {
  // A question is asked when the count passes Entries, or when the share passes Percent while
  // Percent is below 100. For example, Percent 50 of 10 mirror entries asks at 6 but not at 5.
  return entries > Entries ||
         (Percent < 100 && entries * 100 > std::uint64_t{Percent} * mirrorEntries);
}

std::u16string QORDecimalText(std::uint64_t value) {
  // The digits are ASCII, so each char widens unchanged into one UTF-16 unit.
  const std::string digits = std::to_string(value);
  return {digits.begin(), digits.end()};
}

// A reset carries no payload; the message type alone says what it is.
void SendResetRequest(QORChannel& requests) { requests.Post(JobReset, nullptr, 0); }

void ReadJobRequest(const QORChannelData& message, QORJobOptions& options) {
  ReadFields(message, options, /*mirrorDirOnly=*/false);
}

void ReadMirrorDir(const QORChannelData& message, QORJobOptions& options) {
  ReadFields(message, options, /*mirrorDirOnly=*/true);
}

QORReporter::QORReporter(QORChannel& reports, const std::atomic<std::uint8_t>& cancelRequested)
    : reports_(reports), cancelRequested_(cancelRequested) {}

void QORReporter::ThrowIfCanceled() const {
  // Any nonzero value counts as a cancel request, and the exception leaves the reporting call
  // before anything is posted.
  if (cancelRequested_.load(std::memory_order_acquire) != 0) throw QORUserCancel();
}

void QORReporter::SendLogLine(std::u16string_view text, std::int32_t colour) {
  SendLogLine(text, {}, colour);
}

void QORReporter::SendLogLine(std::u16string_view text, std::u16string_view path,
                              std::int32_t colour) {
  ThrowIfCanceled();
  WriteLogLine(text, path, colour, LineMarks{});
}

void QORReporter::SendLogLine(std::u16string_view text, std::u16string_view path,
                              std::int32_t colour, LogLineKind kind) {
  ThrowIfCanceled();
  WriteLogLine(text, path, colour, {.Kind = kind});
}

void QORReporter::SendLogLine(std::u16string_view text, std::u16string_view path,
                              std::int32_t colour, LogLineKind kind, std::uint64_t bytes) {
  ThrowIfCanceled();
  WriteLogLine(text, path, colour, {.Kind = kind, .Bytes = &bytes});
}

void QORReporter::SendErrorLine(std::u16string_view text, std::u16string_view path,
                                std::u16string_view reason) {
  ThrowIfCanceled();
  WriteLogLine(text, path, LogRed, {.Reason = reason});
}

void QORReporter::SendRefusal(std::u16string_view text, std::u16string_view path) {
  ThrowIfCanceled();
  WriteLogLine(text, path, LogRed, {.Refusal = true});
}

void QORReporter::SendCurrentItem(std::u16string_view text) {
  ThrowIfCanceled();
  // Text equal to the item shown last is not posted again. SendFlag with ReportRunning clears
  // itemShown_, so the first item of a run always goes out.
  if (itemShown_ && text == shownItem_) return;
  PostCurrentItem(text);
}

void QORReporter::SendProgress(ReportType type, double fraction) {
  ThrowIfCanceled();
  PostProgress(type, fraction);
}

void QORReporter::SendProgressIfMoved(ReportType type, double fraction) {
  ThrowIfCanceled();
  PostProgressIfMoved(type, fraction);
}

void QORReporter::SendItemBytesIfMoved(std::uint64_t done, std::uint64_t size) {
  ThrowIfCanceled();
  // A zero-size item is never reported, which also avoids dividing by zero.
  if (size == 0) return;
  const double fraction = static_cast<double>(done) / static_cast<double>(size);
  // Only a move to a new bar position is posted. For example, with 1000 steps, 0.4011 and 0.4014
  // both give 401, so the second call posts nothing.
  if (BarPosition(fraction) == ShownPosition(ReportItemProgress)) return;
  std::uint64_t bits;
  // The double's bit pattern is sent as field 0, a little-endian 64-bit value, with done and size
  // beside it as fields 1 and 2.
  std::memcpy(&bits, &fraction, sizeof bits);
  std::uint8_t fractionBytes[8];
  std::uint8_t doneBytes[8];
  std::uint8_t sizeBytes[8];
  qor::little_endian::Store64(fractionBytes, bits);
  qor::little_endian::Store64(doneBytes, done);
  qor::little_endian::Store64(sizeBytes, size);
  // The position is stored before posting, so the next call compares against it.
  ShownPosition(ReportItemProgress) = BarPosition(fraction);
  BeginRecord();
  AddField(0, fractionBytes, sizeof fractionBytes);
  AddField(1, doneBytes, sizeof doneBytes);
  AddField(2, sizeBytes, sizeof sizeBytes);
  Post(ReportItemProgress);
}

void QORReporter::PostProgressIfMoved(ReportType type, double fraction) {
  if (BarPosition(fraction) == ShownPosition(type)) return;
  PostProgress(type, fraction);
}

void QORReporter::SendFlag(ReportType type, bool value) {
  // A ReportRunning flag forgets the shown item and both bar positions, so the next item and
  // progress values are posted even if they equal the previous run's.
  if (type == ReportRunning) {
    itemShown_ = false;
    overallPosition_ = kNoPosition;
    itemPosition_ = kNoPosition;
  }
  const std::uint8_t byte = value ? 1 : 0;
  BeginRecord();
  AddField(0, &byte, 1);
  Post(type);
}

void QORReporter::SendCopyPlan(std::uint64_t items, std::uint64_t bytes) {
  // Fields are numbered from 0 in argument order, and each is a 64-bit little-endian number.
  PostNumbers(ReportCopyPlan, {items, bytes});
}

void QORReporter::SendDeletionQuestion(std::uint64_t entries, std::uint64_t bytes,
                                       std::uint64_t mirrorEntries) {
  PostNumbers(ReportDeletionQuestion, {entries, bytes, mirrorEntries});
}

void QORReporter::PostNumbers(ReportType type, std::initializer_list<std::uint64_t> numbers) {
  BeginRecord();
  std::int32_t number = 0;
  for (const std::uint64_t value : numbers) {
    std::uint8_t bytes[8];
    qor::little_endian::Store64(bytes, value);
    AddField(number++, bytes, sizeof bytes);
  }
  Post(type);
}

void QORReporter::SendTreesDiffer(bool differ) {
  const std::uint8_t byte = differ ? 1 : 0;
  BeginRecord();
  AddField(0, &byte, 1);
  Post(ReportTreesDiffer);
}

void QORReporter::PostLogLine(std::u16string_view text, std::int32_t colour, LogLineKind kind) {
  // The Post variants skip the cancellation check, so their lines can still be sent after a cancel
  // request.
  WriteLogLine(text, {}, colour, {.Kind = kind});
}

void QORReporter::PostLogLine(std::u16string_view text, std::u16string_view path,
                              std::int32_t colour, LogLineKind kind) {
  WriteLogLine(text, path, colour, {.Kind = kind});
}

void QORReporter::PostLogLine(std::u16string_view text, std::u16string_view path,
                              std::int32_t colour, LogLineKind kind, std::uint64_t bytes) {
  WriteLogLine(text, path, colour, {.Kind = kind, .Bytes = &bytes});
}

void QORReporter::PostErrorLine(std::u16string_view text, std::u16string_view path,
                                std::u16string_view reason) {
  WriteLogLine(text, path, LogRed, {.Reason = reason});
}

void QORReporter::WriteLogLine(std::u16string_view text, std::u16string_view path,
                               std::int32_t colour, const LineMarks& marks) {
  std::uint8_t colourBytes[4];
  qor::little_endian::Store32(colourBytes, static_cast<std::uint32_t>(colour));
  BeginRecord();
  // Text and path are joined into a single text field.
  AddTextField(LogLineText, text, path);
  AddField(LogLineColour, colourBytes, sizeof colourBytes);
  // The byte count, reason, refusal and kind fields are each added only when that mark is set.
  if (marks.Bytes != nullptr) {
    std::uint8_t byteCount[8];
    qor::little_endian::Store64(byteCount, *marks.Bytes);
    AddField(LogLineBytes, byteCount, sizeof byteCount);
  }
  if (!marks.Reason.empty()) AddTextField(LogLineReason, marks.Reason, {});
  if (marks.Refusal) {
    const std::uint8_t flag = 1;
    AddField(LogLineRefusal, &flag, 1);
  }
  // LineOther is expressed by leaving out the kind field.
  if (marks.Kind != LineOther) {
    std::uint8_t kindBytes[4];
    qor::little_endian::Store32(kindBytes, static_cast<std::uint32_t>(marks.Kind));
    AddField(LogLineKindField, kindBytes, sizeof kindBytes);
  }
  Post(ReportLogLine);
}

void QORReporter::PostCurrentItem(std::u16string_view text) {
  // The text is remembered for SendCurrentItem's repeat check.
  shownItem_.assign(text);
  itemShown_ = true;
  BeginRecord();
  AddTextField(0, text, {});
  Post(ReportCurrentItem);
}

void QORReporter::PostProgress(ReportType type, double fraction) {
  std::uint64_t bits;
  static_assert(sizeof bits == sizeof fraction);
  std::memcpy(&bits, &fraction, sizeof bits);
  std::uint8_t bytes[8];
  qor::little_endian::Store64(bytes, bits);
  // Stores where the bar now sits for the IfMoved checks, even when the fraction is posted
  // unconditionally.
  ShownPosition(type) = BarPosition(fraction);
  BeginRecord();
  AddField(0, bytes, sizeof bytes);
  Post(type);
}

// Clears the reused buffer. Every record starts here, so only one record is built at a time.
void QORReporter::BeginRecord() { record_.clear(); }

// The record's serialised form: per field its number (one byte), the value's
// length (32-bit little-endian) and the value; a text is UTF-16LE code units.
void QORReporter::AddTextField(std::int32_t number, std::u16string_view first,
                               std::u16string_view second) {
  // For example, a text of 3 units plus a path of 4 gives 7 units: 5 header bytes and 14 value
  // bytes, with the length field holding 14.
  const std::size_t units = first.size() + second.size();
  const std::size_t start = record_.size();
  record_.resize(start + 5 + units * 2);
  std::uint8_t* out = record_.data() + start;
  // The field number is cut down to one byte.
  out[0] = static_cast<std::uint8_t>(number);
  qor::little_endian::Store32(out + 1, static_cast<std::uint32_t>(units * 2));
  out += 5;
  // Each code unit is written low byte first.
  for (const std::u16string_view part : {first, second}) {
    for (const char16_t unit : part) {
      *out++ = static_cast<std::uint8_t>(unit);
      *out++ = static_cast<std::uint8_t>(unit >> 8);
    }
  }
}

void QORReporter::AddField(std::int32_t number, const std::uint8_t* bytes, std::int32_t count) {
  const std::size_t start = record_.size();
  // The header is the same as for text fields, with count as the raw byte length.
  record_.resize(start + 5 + static_cast<std::size_t>(count));
  std::uint8_t* out = record_.data() + start;
  out[0] = static_cast<std::uint8_t>(number);
  qor::little_endian::Store32(out + 1, static_cast<std::uint32_t>(count));
  std::memcpy(out + 5, bytes, static_cast<std::size_t>(count));
}

void QORReporter::Post(ReportType type) {
  // The whole buffer is posted under the report type, with its size narrowed to 32 bits.
  reports_.Post(type, record_.data(), static_cast<std::int32_t>(record_.size()));
}
