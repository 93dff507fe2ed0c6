/*
 * Test helpers that build real files and exact byte images for the code under test. TempDir makes
 * a uniquely named directory under the system temporary directory and removes its whole tree when
 * destroyed, while the file helpers write, read, create and probe paths inside it. The byte
 * builders produce what the program reads: UTF-16LE log files with a byte-order mark, and
 * serialised tagged records whose field values are encoded little-endian. ReportPayload numbers
 * fields by their place in the list, so callers pass values built with TextField, Int32Field,
 * UInt64Field or DoubleField in field order.
 */
#include "control/tests/test_support.h"

#include <stdlib.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "core/tagged_record.h"
#include "fs/path.h"
#include "platform/name_conversion.h"

namespace qor_test {

#ifdef _WIN32
TempDir::TempDir() {
  // The first free random name: creating the directory is the test of its being free.
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  // Up to 100 names are tried, and the loop ends at the first directory created because path_ is
  // then no longer empty.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::filesystem::path candidate = base / ("qor-test-" + std::to_string(random()));
    // create_directory returns false when the name is already taken, so a collision just moves on
    // to the next random number.
    if (std::filesystem::create_directory(candidate)) path_ = candidate.string();
  }
  if (path_.empty()) throw std::runtime_error("no temporary directory could be made");
}
#else
TempDir::TempDir() {
  // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable string
  // and path_ is read from it afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "qor-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}
#endif

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing, so a failed removal leaves the
  // directory behind without notice.
  std::filesystem::remove_all(path_, ignored);
}

std::u16string TempDir::Wide(std::string_view relative) const {
  // An empty relative path means the directory itself; otherwise Sub joins the parts with '/',
  // which NativeSeparators then turns into the platform separator.
  return NativeSeparators(QORFromNativeName(relative.empty() ? path_ : Sub(relative)));
}

std::u16string NativeSeparators(std::u16string_view path) {
  std::u16string native(path);
  std::replace(native.begin(), native.end(), u'/', kQORPathSeparator);
  return native;
}

void WriteFile(const std::string& path, std::string_view content) {
  // trunc empties an existing file, and binary stops "\n" from becoming CR LF on Windows.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty vector rather than an error.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

bool Exists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling symlink still counts as existing.
  return std::filesystem::symlink_status(path, ignored).type() !=
         std::filesystem::file_type::not_found;
}

void MakeLongComparison(const TempDir& dir) {
  for (const char* side : {"master", "mirror"}) {
    MakeDirs(dir.Sub(side));
    WriteFile(dir.Sub(side) + "/big.bin", "");
    // The empty file is extended to 4 << 30 = 4294967296 bytes without writing data; the uintmax_t
    // operand keeps the shift from overflowing int.
    std::filesystem::resize_file(dir.Sub(side) + "/big.bin", std::uintmax_t{4} << 30);
  }
}

std::u16string Wide(std::string_view utf8) { return QORFromNativeName(utf8); }
std::string Narrow(std::u16string_view wide) { return QORToNativeName(wide); }

std::vector<std::uint8_t> LogFileBytes(const std::vector<std::u16string>& lines) {
  // After the byte-order mark each code unit goes low byte first, so u'A' (0x0041) becomes 41 00,
  // and every line, the last included, ends in 0D 00 0A 00.
  std::vector<std::uint8_t> bytes{0xFF, 0xFE};
  for (const std::u16string& line : lines) {
    for (const char16_t unit : line + u"\r\n") {
      bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
  }
  return bytes;
}

std::vector<std::uint8_t> ReportPayload(const std::vector<std::vector<std::uint8_t>>& fields) {
  QOROptTiny record;
  for (std::size_t number = 0; number < fields.size(); ++number) {
    const std::vector<std::uint8_t>& value = fields[number];
    // A field's number is its index in the list, and SaveTo writes only the low byte of each
    // number.
    record.Add(static_cast<std::int32_t>(number))
        .SetBytes(value.data(), static_cast<std::int32_t>(value.size()));
  }
  const QORMem bytes = record.SaveToMem();
  // An empty field list gives Length 0 and null Data, which forms an empty range.
  return {bytes.Data.get(), bytes.Data.get() + bytes.Length};
}

std::vector<std::uint8_t> TextField(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

std::vector<std::uint8_t> Int32Field(std::int32_t value) {
  // Casting to unsigned first makes the shifts well defined for negative values, so -1 gives FF FF
  // FF FF.
  const auto bits = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
          static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

std::vector<std::uint8_t> UInt64Field(std::uint64_t value) {
  std::vector<std::uint8_t> bytes;
  for (int shift = 0; shift < 64; shift += 8) {
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return bytes;
}

std::vector<std::uint8_t> DoubleField(double value) {
  // bit_cast keeps the IEEE bits unchanged, so 1.0 (0x3FF0000000000000) gives 00 00 00 00 00 00 F0
  // 3F.
  return UInt64Field(std::bit_cast<std::uint64_t>(value));
}

}  // namespace qor_test
