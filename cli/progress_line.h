// The progress line of an unattended run on a terminal:
// " 42% | 12/340 files, 3.10 MB/1.20 GB | /current/item", and while a file is
// copied " 42% | 12/340 files, 3.60 MB/1.20 GB | 512 kB/2.00 MB /current/item"
// (the bytes of the file so far count in the total too). Once every planned
// file is copied the line says 100%.
#pragma once

#include <cstdint>
#include <string>

struct QORProgressFigures {
  double Fraction = 0;             // of the whole job, 0 to 1
  std::int64_t Files = 0;          // copied so far
  std::int64_t PlannedFiles = -1;  // what the copy pass will copy; -1 until it says
  std::uint64_t Bytes = 0;
  std::uint64_t PlannedBytes = 0;
  std::u16string Item;  // the current item
  // Of the file being copied: bytes written of its size (size 0: no such file).
  std::uint64_t ItemBytes = 0;
  std::uint64_t ItemSize = 0;
};

// The whole percent the line shows: 100 once every planned file is copied.
int QORProgressPercent(const QORProgressFigures& figures);

// The line in at most columns - 1 columns (the last column would wrap on some
// terminals), the item elided in the middle to fit and written printable.
std::string QORProgressLine(const QORProgressFigures& figures, int columns);
