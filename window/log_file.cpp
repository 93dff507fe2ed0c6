#include "window/log_file.h"

#include <cstdint>
#include <vector>

#include "fs/file_ops.h"
#include "window/printable_text.h"

namespace {

// Lines are gathered into blocks of about this size, so a long log costs a
// few writes instead of one per line.
constexpr std::size_t kBlockBytes = 64 * 1024;

class LogFileWriter {
 public:
  explicit LogFileWriter(QORFileHandle handle) : handle_(handle) { block_.reserve(kBlockBytes); }
  LogFileWriter(const LogFileWriter&) = delete;
  LogFileWriter& operator=(const LogFileWriter&) = delete;

  void Put(char16_t unit) {
    block_.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    block_.push_back(static_cast<std::uint8_t>(unit >> 8));
    if (block_.size() >= kBlockBytes) Flush();
  }
  void Put(std::u16string_view text) {
    for (const char16_t unit : text) Put(unit);
  }

  // Writes what is gathered; false once any write has fallen short.
  bool Flush() {
    const auto size = static_cast<std::int64_t>(block_.size());
    if (size > 0 && QORFileWrite(handle_, block_.data(), size) != size) failed_ = true;
    block_.clear();
    return !failed_;
  }

 private:
  QORFileHandle handle_;
  std::vector<std::uint8_t> block_;
  bool failed_ = false;
};

}  // namespace

bool QORWriteLogFile(std::u16string_view fileName, const QORListItems& lines) {
  QORScopedFile file(QORFileCreate(fileName));
  if (!file.Valid()) return false;
  LogFileWriter writer(file.Get());
  writer.Put(u'\uFEFF');
  for (std::uint32_t number = 0; number < lines.Count(); ++number) {
    // A name byte that is not UTF-8 is written as text: the file stays valid UTF-16.
    const std::u16string& text = lines.GetLine(number)->Text;
    if (QORHasLoneSurrogate(text)) {
      writer.Put(QORPrintableText(text));
    } else {
      writer.Put(text);
    }
    writer.Put(u"\r\n");
  }
  return writer.Flush();
}
