#include "platform/case_fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// Code points first..last (every one, or every second with stride 2) fold to
// themselves plus delta.
struct FoldRun {
  std::uint32_t First;
  std::uint32_t Last;
  std::int32_t Delta;
  std::uint32_t Stride;
};

constexpr FoldRun kFoldRuns[] = {
#include "platform/case_fold_table.inc"
};

bool IsLead(char16_t unit) { return (unit & 0xFC00) == 0xD800; }
bool IsTrail(char16_t unit) { return (unit & 0xFC00) == 0xDC00; }

// The code point at text[*i], advancing *i past it; a unit that is not part of
// a valid pair is its own code point.
char32_t Next(std::u16string_view text, std::size_t* i) {
  const char16_t unit = text[(*i)++];
  if (IsLead(unit) && *i < text.size() && IsTrail(text[*i])) {
    return 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[(*i)++]} - 0xDC00);
  }
  return unit;
}

void Append(char32_t codePoint, std::u16string* text) {
  if (codePoint < 0x10000) {
    text->push_back(static_cast<char16_t>(codePoint));
    return;
  }
  const char32_t offset = codePoint - 0x10000;
  text->push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
  text->push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
}

}  // namespace

char32_t QORFoldCase(char32_t codePoint) {
  // The last run that starts at or before the code point.
  const auto after =
      std::upper_bound(std::begin(kFoldRuns), std::end(kFoldRuns), codePoint,
                       [](char32_t value, const FoldRun& run) { return value < run.First; });
  if (after == std::begin(kFoldRuns)) return codePoint;
  const FoldRun& run = *(after - 1);
  if (codePoint > run.Last || (codePoint - run.First) % run.Stride != 0) return codePoint;
  return static_cast<char32_t>(static_cast<std::int32_t>(codePoint) + run.Delta);
}

void QORFoldCase(std::u16string_view text, std::u16string* folded) {
  folded->clear();
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] < 0x80) {  // most names are ASCII
      folded->push_back(static_cast<char16_t>(QORFoldCaseFast(text[i++])));
    } else {
      Append(QORFoldCase(Next(text, &i)), folded);
    }
  }
}

bool QORSameFolded(std::u16string_view a, std::u16string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t ca = Next(a, &i);
    const char32_t cb = Next(b, &j);
    if (ca != cb && QORFoldCase(ca) != QORFoldCase(cb)) return false;
  }
  return i == a.size() && j == b.size();
}
