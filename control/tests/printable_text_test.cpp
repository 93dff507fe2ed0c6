// Texts made printable: nothing a name holds can break a line, and what is
// no UTF-16 or UTF-8 a strict reader takes becomes readable text.
#include "control/printable_text.h"

#include <gtest/gtest.h>

#include "control/tests/test_support.h"

namespace {

TEST(PrintableText, ControlCharactersAndLoneSurrogatesBecomeEscapesAndTheRestStays) {
  const struct {
    std::u16string In;
    std::u16string Text;
    std::string Utf8;
  } kCases[] = {
      {u"plain", u"plain", "plain"},
      {u"caf\xDCE9", u"caf\\xE9", "caf\\xE9"},
      {u"\xDC80\xDCFF", u"\\x80\\xFF", "\\x80\\xFF"},
      {u"\xD800", u"\\uD800", "\\uD800"},
      {u"\xDC7F", u"\\uDC7F", "\\uDC7F"},
      {u"\xDBFF"
       u"a",
       u"\\uDBFFa", "\\uDBFFa"},
      {u"\U0001F600", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\xD83D\xDE00\xDC80", u"\U0001F600\\x80", "\xF0\x9F\x98\x80\\x80"},
      {u"\xE9\x20AC", u"\xE9\x20AC", "\xC3\xA9\xE2\x82\xAC"},
      // A name that would forge a line of its own.
      {u"a\nFile is deleted - /etc/passwd", u"a\\nFile is deleted - /etc/passwd",
       "a\\nFile is deleted - /etc/passwd"},
      {u"cr\r\nlf\ttab", u"cr\\r\\nlf\\ttab", "cr\\r\\nlf\\ttab"},
      {std::u16string(u"nul\0bell\a", 9), u"nul\\x00bell\\x07", "nul\\x00bell\\x07"},
      {u"\x1B[2Jesc\x1F\x7F", u"\\x1B[2Jesc\\x1F\\x7F", "\\x1B[2Jesc\\x1F\\x7F"},
      {u"line\x2028para\x2029", u"line\\u2028para\\u2029", "line\\u2028para\\u2029"},
      // The controls of Latin-1 (U+0080 to U+009F) and a backslash stay.
      {u"\x85\x9F\\n", u"\x85\x9F\\n", "\xC2\x85\xC2\x9F\\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Utf8);
    EXPECT_EQ(QORPrintableText(c.In), c.Text);
    EXPECT_EQ(QORPrintableUtf8(c.In), c.Utf8);
    EXPECT_EQ(QORNeedsEscape(c.In), c.In != c.Text);
  }
}

}  // namespace
