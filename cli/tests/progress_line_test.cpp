// The progress line of an unattended run on a terminal: its figures written
// as the window writes them, the item elided in the middle to fit.
#include "cli/progress_line.h"

#include <gtest/gtest.h>

namespace {

// The line never takes the terminal's last column; the item gives way first,
// elided in the middle so that both ends of a path stay in sight.
TEST(ProgressLine, FitsTheTerminalWithTheItemElidedInTheMiddle) {
  const std::u16string item = u"/backup/" + std::u16string(200, u'd') + u"/the-file.txt";
  const struct {
    QORProgressFigures Figures;
    int Columns;
    std::string Expected;
  } kCases[] = {
      {{.Fraction = 0.425, .Files = 12, .Bytes = 3100000, .Item = u"/m/a.txt"},
       80,
       " 42% | 12 files, 3.10 MB | /m/a.txt"},
      {{.Fraction = 1, .Files = 1, .PlannedFiles = 1, .Bytes = 10, .PlannedBytes = 10, .Item = u""},
       80,
       "100% | 1/1 file, 10 bytes/10 bytes"},
      {{.Fraction = 0.5,
        .Files = 2,
        .PlannedFiles = 3400,
        .Bytes = 0,
        .PlannedBytes = 1200000000,
        .Item = item},
       60,
       // All 59 columns: the item's head and tail around an ellipsis.
       " 50% | 2/3,400 files, 0 bytes/1.20 GB | /backup/d\u2026-file.txt"},
      {{.Fraction = 0.5, .Files = 2, .Item = u"/m/caf\xDCE9.txt"},
       80,
       " 50% | 2 files, 0 bytes | /m/caf\\xE9.txt"},
      // A name cannot break the line it is drawn in.
      {{.Fraction = 0.5, .Files = 2, .Item = u"/m/line\nbreak\r"},
       80,
       " 50% | 2 files, 0 bytes | /m/line\\nbreak\\r"},
      {{.Fraction = 0.5, .Files = 2, .Item = item}, 26, " 50% | 2 files, 0 bytes"},
      {{.Fraction = 0.5, .Files = 2, .Item = item}, 10, " 50% | 2 "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Columns);
    const std::string line = QORProgressLine(c.Figures, c.Columns);
    std::size_t columns = 0;
    for (const char byte : line) columns += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    EXPECT_LT(columns, static_cast<std::size_t>(c.Columns)) << line;
    EXPECT_EQ(line, c.Expected);
  }
}

}  // namespace
