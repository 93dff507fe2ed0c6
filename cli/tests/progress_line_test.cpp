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
      // A large file on its way: its bytes, which count in the total too.
      {{.Fraction = 0.3,
        .Files = 1,
        .PlannedFiles = 2,
        .Bytes = 1000000,
        .PlannedBytes = 9000000,
        .Item = u"/r/big.iso",
        .ItemBytes = 2000000,
        .ItemSize = 8000000},
       80,
       " 30% | 1/2 files, 3.00 MB/9.00 MB | 2.00 MB/8.00 MB /r/big.iso"},
      // Every planned file copied: the rest of the run is not left at 99%.
      {{.Fraction = 0.99,
        .Files = 2,
        .PlannedFiles = 2,
        .Bytes = 20,
        .PlannedBytes = 20,
        .Item = u"",
        .ItemBytes = 0,
        .ItemSize = 0},
       80,
       "100% | 2/2 files, 20 bytes/20 bytes"},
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
