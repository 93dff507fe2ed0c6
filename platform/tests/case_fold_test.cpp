#include "platform/case_fold.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <unicode/uchar.h>
#endif

namespace {

TEST(CaseFolding, FoldsCaseAndNothingElse) {
  struct Row {
    char32_t From, To;
  };
  const Row table[] = {
      {U'A', U'a'},
      {U'z', U'z'},
      {U'\u00C4', U'\u00E4'},  // Ä
      {U'\u1E9E', U'\u00DF'},  // capital sharp s
      {U'\u00DF', U'\u00DF'},  // never "ss"
      {U'\u03A3', U'\u03C3'},
      {U'\u03C2', U'\u03C3'},  // final sigma too
      {U'\u01C4', U'\u01C6'},
      {U'\u01C5', U'\u01C6'},  // DŽ, Dž
      {U'\u212A', U'k'},
      {U'\u212B', U'\u00E5'},  // Kelvin, Ångström
      {U'\u0130', U'\u0130'},
      {U'\u0131', U'\u0131'},          // Turkish i stay
      {U'\U00010400', U'\U00010428'},  // Deseret
      {U'\uFF21', U'\uFF41'},          // full width keeps width
      {U'\u00B2', U'\u00B2'},
      {U'\uFB01', U'\uFB01'},  // no compatibility
      {U'\u0100', U'\u0101'},
      {U'\u0101', U'\u0101'},  // pairs in turn
      {U'\u012E', U'\u012F'},
      {U'\u0178', U'\u00FF'},
      {0xDC80, 0xDC80},
      {0x10FFFF, 0x10FFFF},
  };
  for (const Row& row : table) {
    EXPECT_EQ(static_cast<std::uint32_t>(QORFoldCase(row.From)), static_cast<std::uint32_t>(row.To))
        << std::hex << static_cast<std::uint32_t>(row.From);
  }
}

TEST(CaseFolding, TextsKeepTheirLengthAndUnpairedUnits) {
  std::u16string folded = u"stale";
  QORFoldCase(u"\u03A3\u0391\u03A3 \U00010400x\xD800Y\xDC00", &folded);
  EXPECT_EQ(folded, u"\u03C3\u03B1\u03C3 \U00010428x\xD800y\xDC00");
  QORFoldCase(u"", &folded);
  EXPECT_EQ(folded, u"");
  EXPECT_TRUE(QORSameFolded(u"Stra\u1E9Ee", u"STRA\u00DFE"));
  EXPECT_TRUE(QORSameFolded(u"", u""));
  EXPECT_FALSE(QORSameFolded(u"strasse", u"stra\u00DFe"));
  EXPECT_FALSE(QORSameFolded(u"ab", u"abc"));
  EXPECT_FALSE(QORSameFolded(u"\xD801", u"\xD801\xDC00"));  // a lone lead is not the pair
}

#ifndef _WIN32
// The table is ICU's simple case folding, every code point of it: should the
// ICU of the build come with another version of Unicode, this says so, and
// platform/tools/case_fold_table.cpp makes the table again.
TEST(CaseFolding, TableIsIcusSimpleFolding) {
  int differences = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    const auto expected = static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    if (QORFoldCase(static_cast<char32_t>(c)) != expected && ++differences <= 10) {
      ADD_FAILURE() << std::hex << "U+" << c << " folds to U+"
                    << static_cast<std::uint32_t>(QORFoldCase(static_cast<char32_t>(c)))
                    << ", ICU gives U+" << static_cast<std::uint32_t>(expected);
    }
  }
  EXPECT_EQ(differences, 0);
}
#endif

}  // namespace
