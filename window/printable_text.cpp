/*
 * Walks UTF-16 text one code point at a time. Units and well-formed surrogate pairs are copied as
 * they are, and each unpaired surrogate is replaced by an escape text. QORPrintableUtf8 runs that
 * escape pass first and then encodes the result as UTF-8, so it only ever sees complete pairs.
 * QORHasLoneSurrogate uses the same scan and stops at the first unit that would be escaped.
 */
#include "window/printable_text.h"

#include <cstddef>

namespace {

// This range covers the lone low surrogates that stand for one byte each. They are escaped with
// two hex digits of their low byte; every other lone surrogate gets four hex digits.
constexpr char16_t kEscapedByteFirst = 0xDC80;
constexpr char16_t kEscapedByteLast = 0xDCFF;

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The length of the code point at text[i]: 2 for a pair, 1 otherwise; 0 for a
// lone surrogate.
std::size_t CodePointLength(std::u16string_view text, std::size_t i) {
  const char16_t unit = text[i];
  // A high surrogate forms a pair only when a low one follows inside the text. A high unit at the
  // very end, or one followed by anything else, gives 0.
  if (IsHigh(unit)) return i + 1 < text.size() && IsLow(text[i + 1]) ? 2 : 0;
  // A low surrogate reaching this point had no high half before it in this scan, so it is lone.
  return IsLow(unit) ? 0 : 1;
}

void AppendEscape(char16_t unit, std::u16string& out) {
  constexpr char16_t kHex[] = u"0123456789ABCDEF";
  if (unit >= kEscapedByteFirst && unit <= kEscapedByteLast) {
    out += u"\\x";
    // Only the low byte is written, so U+DC9F becomes "\x9F": (0xDC9F >> 4) & 0xF is 9, and 0xDC9F
    // & 0xF is F.
    out.push_back(kHex[(unit >> 4) & 0xF]);
    out.push_back(kHex[unit & 0xF]);
    return;
  }
  out += u"\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

// Encodes in one to four bytes using the standard UTF-8 ranges. The code point's top bits go into
// the lead byte, and six bits go into each continuation byte.
void AppendUtf8(char32_t point, std::string& out) {
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

}  // namespace

bool QORHasLoneSurrogate(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = CodePointLength(text, i);
    if (length == 0) return true;
    i += length;
  }
  return false;
}

std::u16string QORPrintableText(std::u16string_view text) {
  std::u16string out;
  // Escapes only make the text longer, so the output is at least as long as the input.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = CodePointLength(text, i);
    if (length == 0) {
      AppendEscape(text[i], out);
      // A lone surrogate consumes exactly one unit, so the unit after it starts a new code point.
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string QORPrintableUtf8(std::u16string_view text) {
  const std::u16string printable = QORPrintableText(text);
  std::string out;
  // The size is counted in UTF-16 units. Code points above U+007F take more UTF-8 bytes, and the
  // string grows for them.
  out.reserve(printable.size());
  for (std::size_t i = 0; i < printable.size(); ++i) {
    char32_t point = printable[i];
    if (IsHigh(printable[i])) {  // always followed by its low half here
      // Combines the two halves. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600. Reading printable[i + 1] stays in range because the escape pass left only
      // complete pairs.
      point = 0x10000 + ((static_cast<char32_t>(printable[i]) - 0xD800) << 10) +
              (static_cast<char32_t>(printable[i + 1]) - 0xDC00);
      ++i;
    }
    AppendUtf8(point, out);
  }
  return out;
}
