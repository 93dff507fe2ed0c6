/*
 * Reads an unattended run's command line into a QORCommandLine and builds the automatic log's file
 * name. With at least two parameters, the first two are the directories, the mode becomes a full
 * unattended run with logging on, and each later parameter is upper-cased and matched as /APPEND
 * or as KEY=VALUE. A later option overwrites an earlier one, and a value outside a key's table
 * leaves the field as it was.
 */
#include "window/command_line.h"

#include <array>
#include <cstdio>
#include <limits>

#include "fs/path.h"

namespace {

// Only the ASCII letters change: the keys and values are ASCII, and a wider
// case mapping could turn other letters into them.
std::u16string AsciiUpperCase(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& unit : upper) {
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  }
  return upper;
}

std::optional<bool> ParseTrueFalse(std::u16string_view value) {
  if (value == u"TRUE") return true;
  if (value == u"FALSE") return false;
  return std::nullopt;
}

// Plain decimal with an optional sign; -1 for anything else, overflow included.
std::int32_t ParseInteger(std::u16string_view text) {
  constexpr std::int32_t kNotANumber = -1;
  bool negative = false;
  // A sign alone leaves empty text, which gives -1.
  if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  if (text.empty()) return kNotANumber;
  std::int64_t value = 0;
  for (const char16_t unit : text) {
    if (unit < u'0' || unit > u'9') return kNotANumber;
    value = value * 10 + (unit - u'0');
    // Checked after each digit in 64 bits, so "2147483648" is refused before it could wrap.
    if (value > std::numeric_limits<std::int32_t>::max()) return kNotANumber;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

void ApplyOption(std::u16string_view parameter, QORCommandLine& line) {
  const std::u16string upper = AsciiUpperCase(parameter);
  const std::size_t equals = upper.find(u'=');
  if (equals == std::u16string::npos) {
    if (upper == u"/APPEND") line.CommandLineMode = kQORUnattendedAppend;
    return;
  }
  const std::u16string_view key = std::u16string_view(upper).substr(0, equals);
  const std::u16string_view value = std::u16string_view(upper).substr(equals + 1);
  if (key == u"/MODE") {
    const std::int32_t mode = ParseInteger(value);
    // Only 0 to 3 are stored; the -1 of a bad number fails this check.
    if (mode >= 0 && mode <= 3) line.CompareType = mode;
    return;
  }
  const std::optional<bool> flag = ParseTrueFalse(value);
  if (!flag) return;
  if (key == u"/ROOT") {
    // These fields keep the optional itself; AutoLog is a plain bool and takes the value.
    line.DoNotModifyRoot = flag;
  } else if (key == u"/CASE") {
    line.CaseSensitive = flag;
  } else if (key == u"/DOS") {
    line.DosTime = flag;
  } else if (key == u"/LOG") {
    line.AutoLog = *flag;
  }
}

}  // namespace

QORCommandLine QORReadCommandLine(const std::vector<std::u16string>& parameters) {
  QORCommandLine line;
  if (parameters.size() < 2) return line;
  line.MasterDir = parameters[0];
  line.MirrorDir = parameters[1];
  line.CommandLineMode = kQORUnattendedFull;
  line.AutoLog = true;
  for (std::size_t i = 2; i < parameters.size(); ++i) ApplyOption(parameters[i], line);
  return line;
}

std::u16string QORAutoLogFileName(std::u16string_view executablePath, const QORLocalTime& time) {
  std::array<char, 64> stamp{};  // room for any 16-bit field values
  // Each field is zero-padded to its width, so a month of 3 is written as "03".
  std::snprintf(stamp.data(), stamp.size(), "%04u-%02u-%02u-%02u-%02u-%02u.txt",
                static_cast<unsigned>(time.Year), static_cast<unsigned>(time.Month),
                static_cast<unsigned>(time.Day), static_cast<unsigned>(time.Hour),
                static_cast<unsigned>(time.Minute), static_cast<unsigned>(time.Second));
  std::u16string name = QORAddBackslash(QORExtractPath(executablePath));
  // The stamp is ASCII, so each byte widens to exactly one UTF-16 unit.
  for (const char* c = stamp.data(); *c != '\0'; ++c) name.push_back(static_cast<char16_t>(*c));
  return name;
}
