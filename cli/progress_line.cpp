/*
 * Builds the progress line a terminal run redraws: a whole percent, the file and byte counts, then
 * the current item elided in the middle to fit the width. QORProgressLine takes the percent from
 * QORProgressPercent, lays out the counts, and gives the item whatever columns remain. To fit the
 * item, Elided turns it into code points with their column widths through CodePointsOf, keeps a
 * head and a tail around an ellipsis, and turns the result back into UTF-8 through Utf8.
 */
#include "cli/progress_line.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "control/figures_text.h"
#include "control/printable_text.h"
#include "platform/console.h"

namespace {

constexpr char32_t kEllipsis = U'\u2026';
constexpr int kEllipsisColumns = 1;
constexpr std::string_view kSeparator = " | ";

struct CodePoint {
  char32_t Value;
  int Columns;
};

// The code points of the item as it is shown: escaped where a name could break the line.
std::vector<CodePoint> CodePointsOf(std::u16string_view text) {
  const std::u16string printable = QORPrintableText(text);
  std::vector<CodePoint> points;
  for (std::size_t i = 0; i < printable.size(); ++i) {
    char32_t value = printable[i];
    // A high surrogate followed by another unit is joined into one code point: 0xD83D 0xDE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < printable.size()) {
      value = 0x10000 + ((value - 0xD800) << 10) + (printable[i + 1] - 0xDC00);
      ++i;
    }
    points.push_back({value, QORColumnsOf(value)});
  }
  return points;
}

std::string Utf8(const std::vector<CodePoint>& points) {
  std::u16string text;
  for (const CodePoint& point : points) {
    if (point.Value >= 0x10000) {
      text.push_back(static_cast<char16_t>(0xD800 + ((point.Value - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((point.Value - 0x10000) & 0x3FF)));
    } else {
      text.push_back(static_cast<char16_t>(point.Value));
    }
  }
  return QORPrintableUtf8(text);
}

// The item in at most columns columns: its head and tail around an ellipsis.
std::string Elided(std::u16string_view item, int columns) {
  std::vector<CodePoint> points = CodePointsOf(item);
  int total = 0;
  for (const CodePoint& point : points) total += point.Columns;
  // An item that fits is returned whole, with no ellipsis.
  if (total <= columns) return Utf8(points);
  // With no column left even for the ellipsis, the item is dropped.
  if (columns < kEllipsisColumns) return {};
  const int room = columns - kEllipsisColumns;
  // The head gets the smaller half: 10 columns leave room 9, so 4 go to the head and 5 to the
  // tail.
  int headRoom = room / 2;
  int tailRoom = room - headRoom;
  std::size_t head = 0;
  // The head stops at the first code point wider than what is left, so a two-column character is
  // never cut in half.
  while (head < points.size() && points[head].Columns <= headRoom) {
    headRoom -= points[head++].Columns;
  }
  std::size_t tail = points.size();
  while (tail > head && points[tail - 1].Columns <= tailRoom) tailRoom -= points[--tail].Columns;
  std::vector<CodePoint> shown(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(head));
  shown.push_back({kEllipsis, kEllipsisColumns});
  shown.insert(shown.end(), points.begin() + static_cast<std::ptrdiff_t>(tail), points.end());
  return Utf8(shown);
}

}  // namespace

int QORProgressPercent(const QORProgressFigures& figures) {
  // PlannedFiles is -1 until the plan is known, so 100% is forced only once a known plan is met.
  const bool allCopied = figures.PlannedFiles >= 0 && figures.Files >= figures.PlannedFiles;
  const double fraction = allCopied ? 1.0 : std::clamp(figures.Fraction, 0.0, 1.0);
  // Flooring keeps 0.999 at 99%, so 100% appears only at the end.
  return static_cast<int>(std::floor(fraction * 100));
}

std::string QORProgressLine(const QORProgressFigures& figures, int columns) {
  const bool copyingFile = figures.ItemSize > 0;
  std::array<char, 8> percent{};
  std::snprintf(percent.data(), percent.size(), "%3d%%", QORProgressPercent(figures));
  // Appended piece by piece: text + std::string temporaries trip GCC 12's
  // -Wrestrict at -O3.
  std::string line = percent.data();
  line += kSeparator;
  line += QORCountText(figures.Files);
  if (figures.PlannedFiles >= 0) {
    line += '/';
    line += QORCountText(figures.PlannedFiles);
  }
  // The noun agrees with the planned count when there is one: "1/1 file" but "0/2 files".
  const std::int64_t named = figures.PlannedFiles >= 0 ? figures.PlannedFiles : figures.Files;
  line += named == 1 ? " file, " : " files, ";
  // The bytes of the file being copied count in the total before it is finished.
  line += QORByteSizeText(figures.Bytes + (copyingFile ? figures.ItemBytes : 0));
  if (figures.PlannedFiles >= 0) {
    line += '/';
    line += QORByteSizeText(figures.PlannedBytes);
  }
  // line.size() counts bytes, and one column is held back so the line never reaches the last
  // column.
  const int room = columns - 1 - static_cast<int>(line.size());
  // When the counts alone are too wide, they are cut; with one column or fewer the result is
  // empty.
  if (room < 0) return line.substr(0, static_cast<std::size_t>(std::max(columns - 1, 0)));
  // The item is shown only when more than the separator fits.
  if (!figures.Item.empty() && room > static_cast<int>(kSeparator.size())) {
    line += kSeparator;
    if (copyingFile) {
      std::string itemBytes = QORByteSizeText(figures.ItemBytes);
      itemBytes += '/';
      itemBytes += QORByteSizeText(figures.ItemSize);
      itemBytes += ' ';
      // For example, room 40 less the 3-column separator and "512 kB/2.00 MB " (15) leaves 22
      // columns for the item.
      const int itemRoom = room - static_cast<int>(kSeparator.size() + itemBytes.size());
      if (itemRoom > 0) {
        line += itemBytes;
        line += Elided(figures.Item, itemRoom);
        return line;
      }
    }
    // When the byte figures leave no room, the item is shown alone in the space after the
    // separator.
    line += Elided(figures.Item, room - static_cast<int>(kSeparator.size()));
  }
  return line;
}
