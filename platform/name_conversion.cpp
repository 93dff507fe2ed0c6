#include "platform/name_conversion.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // + byte 0x80..0xFF
constexpr char16_t kEscapeFirst = 0xDC80;
constexpr char16_t kEscapeLast = 0xDCFF;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

void AppendUtf8(char32_t codePoint, std::string* out) {
  if (codePoint < 0x80) {
    out->push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    // Also the generalized form of a lone surrogate that is no escaped byte.
    out->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// Length of the well-formed UTF-8 sequence at bytes[0..size), or 0 when the
// lead byte does not start one. Follows the table of well-formed sequences, so
// overlong forms, encoded surrogates and code points above U+10FFFF give 0.
std::size_t WellFormedLength(const unsigned char* bytes, std::size_t size) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;   // no overlong forms
    if (lead == 0xED) secondHigh = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;   // no overlong forms
    if (lead == 0xF4) secondHigh = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (size < length) return 0;
  if (bytes[1] < secondLow || bytes[1] > secondHigh) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(bytes[i])) return 0;
  }
  return length;
}

char32_t DecodeWellFormed(const unsigned char* bytes, std::size_t length) {
  switch (length) {
    case 1:
      return bytes[0];
    case 2:
      return (char32_t{bytes[0] & 0x1Fu} << 6) | (bytes[1] & 0x3Fu);
    case 3:
      return (char32_t{bytes[0] & 0x0Fu} << 12) | (char32_t{bytes[1] & 0x3Fu} << 6) |
             (bytes[2] & 0x3Fu);
    default:
      return (char32_t{bytes[0] & 0x07u} << 18) | (char32_t{bytes[1] & 0x3Fu} << 12) |
             (char32_t{bytes[2] & 0x3Fu} << 6) | (bytes[3] & 0x3Fu);
  }
}

}  // namespace

std::string QORToNativeName(std::u16string_view wide) {
  std::string native;
  QORToNativeName(wide, &native);
  return native;
}

void QORToNativeName(std::u16string_view wide, std::string* out) {
  std::string& native = *out;
  native.clear();
  native.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char16_t unit = wide[i];
    if (unit < 0x80) {
      native.push_back(static_cast<char>(unit));
    } else if (IsHighSurrogate(unit) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
      const char32_t codePoint =
          0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{wide[i + 1]} - 0xDC00);
      AppendUtf8(codePoint, &native);
      ++i;
    } else if (unit >= kEscapeFirst && unit <= kEscapeLast) {
      native.push_back(static_cast<char>(unit - kEscapeBase));
    } else {
      AppendUtf8(unit, &native);
    }
  }
}

std::u16string QORFromNativeName(std::string_view native) {
  std::u16string wide;
  QORFromNativeName(native, &wide);
  return wide;
}

void QORFromNativeName(std::string_view native, std::u16string* out) {
  // Every byte gives at most one code unit: a sequence of n bytes gives one
  // code point, which takes at most two units only when n is 4.
  const std::size_t size = native.size();
  out->resize(size);
  char16_t* const begin = out->data();
  char16_t* unit = begin;
  const auto* bytes = reinterpret_cast<const unsigned char*>(native.data());
  std::size_t i = 0;
  while (i < size) {
    if (bytes[i] < 0x80) {  // the common case: plain ASCII
      *unit++ = bytes[i++];
      continue;
    }
    const std::size_t length = WellFormedLength(bytes + i, size - i);
    if (length == 0) {
      *unit++ = static_cast<char16_t>(kEscapeBase + bytes[i]);
      ++i;
      continue;
    }
    const char32_t codePoint = DecodeWellFormed(bytes + i, length);
    if (codePoint < 0x10000) {
      *unit++ = static_cast<char16_t>(codePoint);
    } else {
      const char32_t offset = codePoint - 0x10000;
      *unit++ = static_cast<char16_t>(0xD800 + (offset >> 10));
      *unit++ = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    }
    i += length;
  }
  out->resize(static_cast<std::size_t>(unit - begin));
}
