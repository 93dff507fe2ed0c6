/*
 * Helpers for tests that run the real program: snapshots of directory trees, the program's path
 * from the environment, recognition of automatic log names, strict decoding of UTF-16LE logs, and
 * small text and file utilities. Log reading goes from LogLines (byte-order mark check, iconv
 * validation, CR LF split) to LogBody, which also strips the header IsRunHeader recognises.
 * Problems are reported through gtest failures rather than exceptions, so a test carries on with
 * an empty or partial result.
 */
#include "cli/tests/run_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "control/tests/test_support.h"
#include "platform/name_conversion.h"

namespace qor_test {

namespace fs = std::filesystem;

std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> entries;
  // Directory links are not followed, so a link is recorded with its target and its contents are
  // not listed.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).native();
    // Checked before is_directory, which follows links and would call a link to a directory a
    // directory.
    if (entry.is_symlink()) {
      entries[name] = "link:" + fs::read_symlink(entry.path()).native();
    } else if (entry.is_directory()) {
      entries[name] = "dir";
    } else {
      const std::vector<std::uint8_t> bytes = ReadFile(entry.path());
      entries[name] = std::string(bytes.begin(), bytes.end());
    }
  }
  return entries;
}

std::string ProgramUnderTest() {
  const char* program = getenv("QOR_TEST_PROGRAM");
  if (program == nullptr || *program == '\0') {
    ADD_FAILURE() << "QOR_TEST_PROGRAM names no program to test";
    // A path that cannot exist, so the failed test goes on without running anything real.
    return "/nonexistent/qormirror";
  }
  return program;
}

bool ProgramHasWindow() {
  const char* window = getenv("QOR_TEST_PROGRAM_HAS_WINDOW");
  return window != nullptr && std::string_view(window) == "1";
}

bool IsAutoLogName(std::string_view name) {
  // A pattern: each '0' stands for any digit, every other character must match literally.
  constexpr std::string_view kStamp = "0000-00-00-00-00-00";
  constexpr std::string_view kExtension = ".txt";
  // The length check also keeps the loop below inside the name.
  if (name.size() < kStamp.size() + kExtension.size() || !name.ends_with(kExtension)) return false;
  for (std::size_t i = 0; i < kStamp.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (kStamp[i] == '0' ? !digit : name[i] != kStamp[i]) return false;
  }
  // A later run of the same second: "-" and a number from 2 on.
  std::string_view number = name.substr(kStamp.size());
  number.remove_suffix(kExtension.size());
  if (number.empty()) return true;
  // The first digit must be 1 to 9, so "-02" is rejected.
  if (number.size() < 2 || number[0] != '-' || number[1] < '1' || number[1] > '9') return false;
  for (const char c : number.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  // "-1" is refused because later runs are numbered from 2; "-10" passes.
  return number != "-1";
}

std::vector<std::string> LogFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (IsAutoLogName(name)) names.push_back(name);
  }
  // Fixed-width fields make names from different seconds sort in time order; within one second
  // "-2" sorts before the plain name, since '-' precedes '.'.
  std::sort(names.begin(), names.end());
  return names;
}

bool IsRunHeader(std::u16string_view line) {
  constexpr std::u16string_view kStarted = u" - started ";
  constexpr std::u16string_view kStamp = u"0000-00-00 00:00:00";
  // rfind, so a job or path that itself contains " - started " does not misplace the stamp.
  const std::size_t at = line.rfind(kStarted);
  if (!line.starts_with(u"qormirror ") || line.find(u" onto ") == std::u16string_view::npos ||
      line.find(u" - options ") == std::u16string_view::npos || at == std::u16string_view::npos ||
      line.size() != at + kStarted.size() + kStamp.size()) {
    return false;
  }
  const std::u16string_view stamp = line.substr(at + kStarted.size());
  for (std::size_t i = 0; i < kStamp.size(); ++i) {
    const bool digit = stamp[i] >= u'0' && stamp[i] <= u'9';
    if (kStamp[i] == u'0' ? !digit : stamp[i] != kStamp[i]) return false;
  }
  return true;
}

std::vector<std::u16string> LogBody(const std::string& path) {
  std::vector<std::u16string> lines = LogLines(path);
  // On failure the lines come back whole, header included.
  if (lines.empty() || !IsRunHeader(lines.front())) {
    ADD_FAILURE() << "the log does not start with the run's line: " << path;
    return lines;
  }
  lines.erase(lines.begin());
  return lines;
}

std::vector<std::u16string> LogLines(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFile(path);
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) {
    ADD_FAILURE() << "no UTF-16LE byte-order mark: " << path;
    return {};
  }
  // The text after the mark through iconv, which stops at anything that is no
  // well-formed UTF-16LE, a lone surrogate above all.
  const iconv_t converter = iconv_open("UTF-8", "UTF-16LE");
  // Each two-byte UTF-16 unit becomes at most three UTF-8 bytes and a four-byte pair four, so
  // twice the input size is enough.
  std::string utf8(bytes.size() * 2, '\0');
  // iconv takes a non-const char** though it does not write the input; the two mark bytes are
  // skipped.
  char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes.data())) + 2;
  std::size_t inLeft = bytes.size() - 2;
  char* out = utf8.data();
  std::size_t outLeft = utf8.size();
  const std::size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  // inLeft != 0 also catches an odd trailing byte; the reported offset counts from the file's
  // start, mark included.
  if (converted == static_cast<std::size_t>(-1) || inLeft != 0) {
    ADD_FAILURE() << "not valid UTF-16: " << path << " at byte " << bytes.size() - inLeft;
    return {};
  }
  utf8.resize(utf8.size() - outLeft);
  const std::u16string text = QORFromNativeName(utf8);
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  // Splits only on CR LF, so a lone LF stays inside a line; text after the last CR LF is not
  // returned, and the check below fails the test for it.
  for (std::size_t end; (end = text.find(u"\r\n", start)) != std::u16string::npos;
       start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
  return lines;
}

bool Contains(const std::vector<std::u16string>& lines, std::u16string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  // mt19937 is deterministic, so a seed always gives the same bytes, each the low eight bits of
  // one output.
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

void SetModified(const std::string& path, std::time_t seconds) {
  // Access and modification time are both set to the same second.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // ASSERT in a void helper ends only this function, not the calling test.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::vector<std::string> TextLines(std::string_view text) {
  std::vector<std::string> lines;
  // "a\n\nb" gives {"a", "", "b"}; a trailing "\n" adds no empty line, and an empty text gives
  // none.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool IsUtf8(std::string_view bytes) {
  const iconv_t converter = iconv_open("UTF-16LE", "UTF-8");
  // One UTF-8 byte gives at most two UTF-16 bytes, so the buffer always suffices.
  std::string out(bytes.size() * 2 + 2, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  const std::size_t converted = iconv(converter, &in, &inLeft, &to, &outLeft);
  iconv_close(converter);
  // A bad sequence and one cut off at the end both make iconv return -1; empty input counts as
  // UTF-8.
  return converted != static_cast<std::size_t>(-1) && inLeft == 0;
}

}  // namespace qor_test
