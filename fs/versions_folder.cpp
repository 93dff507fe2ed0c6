// The run folders' names; the host's side is in versions_folder_posix.cpp.
#include "fs/versions_folder.h"

#include <cstdio>

namespace {

constexpr std::size_t kRunNameLength = 17;  // "YYYY-MM-DD hhmmss"

// Reads count decimal digits starting at index at. It returns false when they run past the end or
// when any unit is not a digit; for example, at 2 with count 2 in "180512" gives 5.
bool Digits(std::u16string_view text, std::size_t at, std::size_t count, std::uint16_t* value) {
  if (at + count > text.size()) return false;
  unsigned result = 0;
  for (std::size_t k = at; k < at + count; ++k) {
    if (text[k] < u'0' || text[k] > u'9') return false;
    result = result * 10 + (text[k] - u'0');
  }
  *value = static_cast<std::uint16_t>(result);
  return true;
}

// " (n)" with n a number that does not begin with 0.
bool IsSuffix(std::u16string_view text) {
  if (text.size() < 4 || !text.starts_with(u" (") || !text.ends_with(u')')) return false;
  // The cut removes " (" and ")": for " (12)", of size 5, it takes substr(2, 2), which is "12".
  const std::u16string_view number = text.substr(2, text.size() - 3);
  // " (2)" passes, while " (02)" and numbers longer than nine digits are refused.
  if (number.size() > 9 || number.front() == u'0') return false;
  for (const char16_t unit : number) {
    if (unit < u'0' || unit > u'9') return false;
  }
  return true;
}

}  // namespace

std::u16string QORRunFolderName(const QORLocalTime& start) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u%02u%02u", unsigned{start.Year},
                unsigned{start.Month}, unsigned{start.Day}, unsigned{start.Hour},
                unsigned{start.Minute}, unsigned{start.Second});
  // The formatted text is ASCII only, so each char widens directly to one UTF-16 unit.
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

bool QORParseRunFolderName(std::u16string_view name, QORLocalTime* start) {
  if (name.size() < kRunNameLength) return false;
  // Anything after the 17 characters must be a valid suffix, so a name ending in " (3)" parses and
  // one ending in " x" does not.
  if (name.size() > kRunNameLength && !IsSuffix(name.substr(kRunNameLength))) return false;
  QORLocalTime time;
  if (!Digits(name, 0, 4, &time.Year) || name[4] != u'-' || !Digits(name, 5, 2, &time.Month) ||
      name[7] != u'-' || !Digits(name, 8, 2, &time.Day) || name[10] != u' ' ||
      !Digits(name, 11, 2, &time.Hour) || !Digits(name, 13, 2, &time.Minute) ||
      !Digits(name, 15, 2, &time.Second)) {
    return false;
  }
  // Only ranges are checked: the day is tested against 31, not against the length of its month.
  if (time.Month < 1 || time.Month > 12 || time.Day < 1 || time.Day > 31 || time.Hour > 23 ||
      time.Minute > 59 || time.Second > 59) {
    return false;
  }
  *start = time;
  return true;
}
