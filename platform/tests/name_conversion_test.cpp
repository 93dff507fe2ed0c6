/*
 * Checks that native names, which may be any bytes, convert to UTF-16 and back without loss, and
 * that well-formed text converts as the host does. Each byte that does not start a well-formed
 * UTF-8 sequence becomes the lone unit 0xDC00 plus that byte, and QORToNativeName turns those
 * units back into the bytes. Fixed tables cover edge cases. Two seeded random runs compare against
 * ICU, or the system's converter on Windows.
 */
#include "platform/name_conversion.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unicode/ustring.h>
#endif

namespace {

// The host's own converter of well-formed UTF-8, as a reference: ICU, or the
// system's on Windows. False when it finds the bytes malformed.
bool ReferenceFromUtf8(const std::string& bytes, std::u16string* wide) {
  // No UTF-8 yields more UTF-16 units than it has bytes, so this buffer never needs to grow.
  wide->assign(bytes.size() + 1, u'\0');
#ifdef _WIN32
  // A zero-length conversion returns 0, which would read as failure below.
  if (bytes.empty()) {
    wide->clear();
    return true;
  }
  // MB_ERR_INVALID_CHARS makes malformed input fail instead of being replaced.
  const int length = MultiByteToWideChar(
      CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
      reinterpret_cast<wchar_t*>(wide->data()), static_cast<int>(wide->size()));
  if (length <= 0) return false;
#else
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(wide->data(), static_cast<int32_t>(wide->size()), &length, bytes.data(),
                static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return false;
#endif
  wide->resize(static_cast<std::size_t>(length));
  return true;
}

// The same the other way, for well-formed UTF-16.
std::string ReferenceToUtf8(const std::u16string& wide) {
  // A unit takes at most three bytes and a pair takes four for two units, so four bytes per unit
  // always fits.
  std::string bytes(4 * wide.size() + 1, '\0');
#ifdef _WIN32
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(wide.data()),
                                         static_cast<int>(wide.size()), bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, nullptr);
#else
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(bytes.data(), static_cast<int32_t>(bytes.size()), &length, wide.data(),
              static_cast<int32_t>(wide.size()), &status);
  // A failure yields the empty string.
  if (U_FAILURE(status)) length = 0;
#endif
  bytes.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return bytes;
}

struct Decoding {
  const char* What;
  std::string Bytes;
  std::u16string Wide;
};

// Bytes as found on disk and what they must become; every one must come back.
const std::vector<Decoding>& DecodingTable() {
  // Built once, on first use. An invalid byte is escaped alone: "\xFF" becomes u"\xDCFF". Overlong
  // forms, encoded surrogates, code points past U+10FFFF and truncated sequences are escaped byte
  // by byte. Decoding resumes at the next byte, so "\xC3\x28" gives the escape for 0xC3 followed
  // by "(".
  static const std::vector<Decoding> table = {
      {"empty", "", u""},
      {"ascii", "readme.txt", u"readme.txt"},
      {"two-byte", "caf\xC3\xA9", u"caf\u00E9"},
      {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
      {"four-byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"latin-1 byte", "caf\xE9", u"caf\xDCE9"},
      {"lone continuation", "\x80", u"\xDC80"},
      {"0xFF", "\xFF", u"\xDCFF"},
      {"overlong NUL", "\xC0\x80", u"\xDCC0\xDC80"},
      {"overlong two-byte", "\xC1\xBF", u"\xDCC1\xDCBF"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
      {"overlong three-byte edge", "\xE0\x9F\xBF", u"\xDCE0\xDC9F\xDCBF"},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", u"\xDCF0\xDC8F\xDCBF\xDCBF"},
      {"encoded high surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
      {"encoded low surrogate", "\xED\xBF\xBF", u"\xDCED\xDCBF\xDCBF"},
      {"last before surrogates", "\xED\x9F\xBF", u"\uD7FF"},
      {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80",
       u"\xDCED\xDCA0\xDCBD\xDCED\xDCB8\xDC80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
      {"lead F5", "\xF5\x80\x80\x80", u"\xDCF5\xDC80\xDC80\xDC80"},
      {"truncated at end", "a\xE2\x82", u"a\xDCE2\xDC82"},
      {"truncated before ascii", "\xE2\x82z", u"\xDCE2\xDC82z"},
      {"bad second byte", "\xC3\x28", u"\xDCC3("},
      {"valid after invalid", "\xFF\xC3\xA9", u"\xDCFF\u00E9"},
      {"newline and escape", "a\nb\xFE", u"a\nb\xDCFE"},
  };
  return table;
}

TEST(NameConversion, DecodesAndRestoresTrickyBytes) {
  for (const Decoding& row : DecodingTable()) {
    SCOPED_TRACE(row.What);
    EXPECT_EQ(QORFromNativeName(row.Bytes), row.Wide);
    // The round trip must restore exactly the original bytes, escapes included.
    EXPECT_EQ(QORToNativeName(QORFromNativeName(row.Bytes)), row.Bytes);
  }
}

TEST(NameConversion, EncodesWideTextThatNoNameProduced) {
  struct Encoding {
    const char* What;
    std::u16string Wide;
    std::string Bytes;
  };
  // Units 0xDC80..0xDCFF standing alone become their raw byte. Any other lone surrogate, and each
  // half of a reversed pair, is written as a three-byte sequence of its own instead of being
  // joined into one code point.
  const std::vector<Encoding> table = {
      {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"escaped byte", u"x\xDC80y", "x\x80y"},
      {"lone high surrogate", u"a\xD800", "a\xED\xA0\x80"},
      {"high surrogate before ascii", u"\xDBFFz", "\xED\xAF\xBFz"},
      {"low surrogate below escapes", u"\xDC7F", "\xED\xB1\xBF"},
      {"low surrogate above escapes", u"\xDD00", "\xED\xB4\x80"},
      {"reversed pair", u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},
      {"BMP edge", u"\uFFFF\u0800\u07FF", "\xEF\xBF\xBF\xE0\xA0\x80\xDF\xBF"},
  };
  for (const Encoding& row : table) {
    SCOPED_TRACE(row.What);
    EXPECT_EQ(QORToNativeName(row.Wide), row.Bytes);
  }
}

// Random bytes, biased towards the bytes that start and continue sequences.
std::string RandomBytes(std::mt19937& random) {
  static const unsigned char kInteresting[] = {0x00, 0x2F, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                               0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1,
                                               0xED, 0xEE, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xFF};
  // Lengths run from 0 to 24, so the empty string is included.
  std::uniform_int_distribution<int> length(0, 24);
  // pick runs from 0 to 48 inclusive: 24 of its 49 values choose from kInteresting, and the rest
  // draw any byte.
  std::uniform_int_distribution<int> pick(0, 2 * static_cast<int>(sizeof kInteresting));
  std::uniform_int_distribution<int> any(0, 255);
  std::string bytes(static_cast<std::size_t>(length(random)), '\0');
  for (char& byte : bytes) {
    const int choice = pick(random);
    byte = static_cast<char>(choice < static_cast<int>(sizeof kInteresting) ? kInteresting[choice]
                                                                            : any(random));
  }
  return bytes;
}

TEST(NameConversion, EveryByteStringSurvivesAndValidTextDecodesAsTheHostDoes) {
  // A fixed seed makes a failing round reproducible from its number.
  std::mt19937 random(20240611);
  for (int round = 0; round < 200000; ++round) {
    const std::string bytes = RandomBytes(random);
    const std::u16string wide = QORFromNativeName(bytes);
    ASSERT_EQ(QORToNativeName(wide), bytes) << "round " << round;
    // Only escapes are lone surrogates.
    for (std::size_t i = 0; i < wide.size(); ++i) {
      const char16_t unit = wide[i];
      // A high surrogate is allowed only as the first half of a pair; ++i then skips the low half.
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        ASSERT_TRUE(i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF);
        ++i;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // Any other low surrogate must be an escape, whose byte lies in 0x80..0xFF, since ASCII
        // bytes are never malformed.
        ASSERT_GE(unit, 0xDC80);
        ASSERT_LE(unit, 0xDCFF);
      }
    }
    // Where the host finds well-formed UTF-8 the result is plain UTF-16.
    std::u16string expected;
    // Only bytes the reference accepts are compared, because malformed input has no host result to
    // match.
    if (ReferenceFromUtf8(bytes, &expected)) {
      ASSERT_EQ(wide, expected) << "round " << round;
    }
  }
}

TEST(NameConversion, WellFormedTextRoundTripsAndEncodesAsTheHostDoes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> length(0, 16);
  // Surrogate code points are replaced with U+FFFD so the text stays well-formed. Code points
  // above 0xFFFF are split into a pair: U+1F600 gives 0xF600, whose top ten bits 0x3D and low ten
  // bits 0x200 yield 0xD83D 0xDE00.
  std::uniform_int_distribution<char32_t> plane(0, 0x10FFFF);
  for (int round = 0; round < 50000; ++round) {
    std::u16string wide;
    for (int n = length(random); n > 0; --n) {
      char32_t codePoint = plane(random);
      if (codePoint >= 0xD800 && codePoint <= 0xDFFF) codePoint = 0xFFFD;
      if (codePoint >= 0x10000) {
        wide.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
        wide.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
      } else {
        wide.push_back(static_cast<char16_t>(codePoint));
      }
    }
    const std::string bytes = QORToNativeName(wide);
    // Both directions must agree with the host, so no escape may appear for well-formed text.
    ASSERT_EQ(bytes, ReferenceToUtf8(wide)) << "round " << round;
    ASSERT_EQ(QORFromNativeName(bytes), wide) << "round " << round;
  }
}

}  // namespace
