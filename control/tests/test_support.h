// Shared pieces of the tests above the engine: temporary directories, files,
// texts, and report payloads as the worker posts them. No Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qor_test {

// A fresh directory under the system's temporary directory, removed with all
// its content at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Native path, no trailing separator.
  const std::string& Path() const { return path_; }
  std::string Sub(std::string_view relative) const { return path_ + "/" + std::string(relative); }
  // The path as the program takes it, with the platform's separators.
  std::u16string Wide(std::string_view relative = {}) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view content);
std::vector<std::uint8_t> ReadFile(const std::string& path);
void MakeDirs(const std::string& path);
bool Exists(const std::string& path);

// Two equal sparse files of 4 GiB, dir/master/big.bin and dir/mirror/big.bin:
// a binary comparison of them reads for a while, whatever the machine.
void MakeLongComparison(const TempDir& dir);

std::u16string Wide(std::string_view utf8);
// A path written with "/" as the platform writes it ("\\" on Windows).
std::u16string NativeSeparators(std::u16string_view path);
std::string Narrow(std::u16string_view wide);

// The bytes of a log file holding these lines: the byte-order mark, then
// each line in UTF-16LE with CR LF.
std::vector<std::uint8_t> LogFileBytes(const std::vector<std::u16string>& lines);

// The serialised record of a report: fields 0, 1, ... in order.
std::vector<std::uint8_t> ReportPayload(const std::vector<std::vector<std::uint8_t>>& fields);
std::vector<std::uint8_t> TextField(std::u16string_view text);
std::vector<std::uint8_t> Int32Field(std::int32_t value);
std::vector<std::uint8_t> UInt64Field(std::uint64_t value);
std::vector<std::uint8_t> DoubleField(double value);

}  // namespace qor_test
