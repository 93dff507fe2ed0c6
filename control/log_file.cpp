/*
 * Writes the log lines as UTF-16LE text with CR LF after each, through a writer that gathers bytes
 * into blocks and remembers any short write. WriteLines begins a new file with the byte-order mark
 * and an appended one with the separator line, escaping any line that needs it. The three public
 * functions differ only in how they open the file and in what they report when it fails.
 */
#include "control/log_file.h"

#include <cstdint>
#include <vector>

#include "control/printable_text.h"
#include "fs/file_ops.h"
#include "fs/file_replace.h"
#include "platform/system_error.h"

namespace {

// Lines are gathered into blocks of about this size, so a long log costs a
// few writes instead of one per line.
constexpr std::size_t kBlockBytes = 64 * 1024;
// Used only when a file is created new; with a umask of 022 the file gets 0644.
constexpr std::uint32_t kLogFilePermissions = 0666;  // less the umask

class LogFileWriter {
 public:
  explicit LogFileWriter(QORFileHandle handle) : handle_(handle) { block_.reserve(kBlockBytes); }
  LogFileWriter(const LogFileWriter&) = delete;
  LogFileWriter& operator=(const LogFileWriter&) = delete;

  void Put(char16_t unit) {
    // Low byte first, so U+FEFF goes out as FF FE, the mark a UTF-16LE reader expects.
    block_.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    block_.push_back(static_cast<std::uint8_t>(unit >> 8));
    // Flushing as soon as a block reaches the size keeps the buffer near kBlockBytes however long
    // the log is.
    if (block_.size() >= kBlockBytes) Flush();
  }
  void Put(std::u16string_view text) {
    for (const char16_t unit : text) Put(unit);
  }

  // Writes what is gathered; false once any write has fallen short.
  bool Flush() {
    const auto size = static_cast<std::int64_t>(block_.size());
    // After the first short write no more are tried, yet the block is still cleared so memory
    // stays bounded; the caller learns of the failure only from the last Flush.
    if (size > 0 && !failed_ && QORFileWrite(handle_, block_.data(), size) != size) {
      failed_ = true;
    }
    block_.clear();
    return !failed_;
  }

 private:
  QORFileHandle handle_;
  std::vector<std::uint8_t> block_;
  bool failed_ = false;
};

bool WriteLines(QORFileHandle handle, const QORListItems& lines, bool first = true) {
  LogFileWriter writer(handle);
  if (first) {
    writer.Put(u'\uFEFF');
  } else {
    // An appended log gets no second byte-order mark in the middle of the file, only the
    // separator.
    writer.Put(kQORLogSeparator);
    writer.Put(u"\r\n");
  }
  for (std::uint32_t number = 0; number < lines.Count(); ++number) {
    const std::u16string& text = lines.GetLine(number)->Text;
    // The check spares building an escaped copy for the usual line that needs none.
    if (QORNeedsEscape(text)) {
      writer.Put(QORPrintableText(text));
    } else {
      writer.Put(text);
    }
    writer.Put(u"\r\n");
  }
  // Sends the last partial block; its result also reflects every earlier write.
  return writer.Flush();
}

}  // namespace

bool QORWriteLogFile(std::u16string_view fileName, const QORListItems& lines) {
  const QORScopedFile file(QORFileCreate(fileName));
  return file.Valid() && WriteLines(file.Get(), lines);
}

bool QORAppendLogFile(std::u16string_view fileName, const QORListItems& lines,
                      std::u16string& why) {
  // Creating new first tells a new file from an existing one: only when creation fails is the
  // existing file opened and its end sought.
  QORScopedFile file(QORFileCreateNew(fileName, kLogFilePermissions));
  bool first = true;
  if (!file.Valid()) {
    file = QORScopedFile(QORFileOpen(fileName, /*forWrite=*/true));
    const std::int64_t end = file.Valid() ? QORFileSeekEnd(file.Get()) : -1;
    if (end < 0) {
      why = QORLastErrorText();
      return false;
    }
    // An existing but empty file is treated like a new one, so it gets the byte-order mark instead
    // of the separator.
    first = end == 0;
  }
  if (!WriteLines(file.Get(), lines, first)) {
    why = QORLastErrorText();
    return false;
  }
  return true;
}

QORNewLogFile QORWriteNewLogFile(std::u16string_view fileName, const QORListItems& lines,
                                 std::u16string& why) {
  const QORScopedFile file(QORFileCreateNew(fileName, kLogFilePermissions));
  if (!file.Valid()) {
    why = QORLastErrorText();
    // After a failed create, an entry at the name means the name was taken; no entry means the
    // create failed for another reason. why is set in both cases.
    return QORGetAttr(fileName) != kQORInvalidAttributes ? QORNewLogFile::NameTaken
                                                         : QORNewLogFile::Failed;
  }
  if (!WriteLines(file.Get(), lines)) {
    why = QORLastErrorText();
    return QORNewLogFile::Failed;
  }
  return QORNewLogFile::Written;
}
