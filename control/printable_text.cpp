/*
 * Escapes a UTF-16 text one unit at a time. At each position KeptLength decides whether a code
 * point stays (a plain unit or a well-formed surrogate pair) or a single unit is escaped.
 * QORNeedsEscape stops at the first unit to escape. QORPrintableText rebuilds the text, calling
 * AppendEscape for each such unit. QORPrintableUtf8 converts that result, which then holds only
 * whole pairs, to UTF-8.
 */
#include "control/printable_text.h"

#include <cstddef>

namespace {

constexpr char16_t kEscapedByteFirst = 0xDC80;
constexpr char16_t kEscapedByteLast = 0xDCFF;
constexpr char16_t kLineSeparator = 0x2028;
constexpr char16_t kParagraphSeparator = 0x2029;
constexpr char16_t kDelete = 0x7F;
constexpr char16_t kHex[] = u"0123456789ABCDEF";

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsControl(char16_t unit) { return unit < 0x20 || unit == kDelete; }

// The length of the code point at text[i] when it stays as it is: 2 for a
// pair, 1 for a plain unit; 0 for a unit that is escaped.
std::size_t KeptLength(std::u16string_view text, std::size_t i) {
  const char16_t unit = text[i];
  // A high surrogate stays only when a low one follows it. At the end of the text, or before any
  // other unit, it is escaped alone, and the next unit is judged on its own.
  if (IsHigh(unit)) return i + 1 < text.size() && IsLow(text[i + 1]) ? 2 : 0;
  // A low surrogate that reaches here has no high one before it, because a pair is taken whole at
  // its high half.
  if (IsLow(unit) || IsControl(unit) || unit == kLineSeparator || unit == kParagraphSeparator) {
    return 0;
  }
  return 1;
}

void AppendHexByte(unsigned byte, std::u16string& out) {
  out += u"\\x";
  out.push_back(kHex[(byte >> 4) & 0xF]);
  out.push_back(kHex[byte & 0xF]);
}

void AppendEscape(char16_t unit, std::u16string& out) {
  switch (unit) {
    case u'\n':
      out += u"\\n";
      return;
    case u'\r':
      out += u"\\r";
      return;
    case u'\t':
      out += u"\\t";
      return;
    default:
      break;
  }
  // The remaining controls become two hex digits: U+001B gives "\x1B" and U+007F gives "\x7F".
  if (IsControl(unit)) return AppendHexByte(unit, out);
  // An escaped name byte keeps its low eight bits: U+DC80 gives "\x80" and U+DCFF gives "\xFF".
  if (unit >= kEscapedByteFirst && unit <= kEscapedByteLast) return AppendHexByte(unit & 0xFF, out);
  out += u"\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

// UTF-8 by range: 1 byte below 0x80, 2 below 0x800, 3 below 0x10000, else 4. For example, U+00E9
// gives C3 A9.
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

bool QORNeedsEscape(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = KeptLength(text, i);
    if (length == 0) return true;
    i += length;
  }
  return false;
}

std::u16string QORPrintableText(std::u16string_view text) {
  std::u16string out;
  // Escapes only lengthen the text, so the input size is a lower bound for the output.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = KeptLength(text, i);
    if (length == 0) {
      AppendEscape(text[i], out);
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
  out.reserve(printable.size());
  for (std::size_t i = 0; i < printable.size(); ++i) {
    char32_t point = printable[i];
    if (IsHigh(printable[i])) {  // always followed by its low half here
      // Joins the pair into one point: U+D83D U+DE00 gives 0x1F600, which is written as four
      // bytes.
      point = 0x10000 + ((static_cast<char32_t>(printable[i]) - 0xD800) << 10) +
              (static_cast<char32_t>(printable[i + 1]) - 0xDC00);
      ++i;
    }
    AppendUtf8(point, out);
  }
  return out;
}
