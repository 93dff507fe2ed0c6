// Unicode simple case folding: the case of a code point goes and nothing else
// changes ("ß" stays "ß", full-width "Ａ" becomes full-width "ａ", never "a"),
// the rule the collation uses when it ignores case.
#pragma once

// The simple case folding of one code point; the code point itself when it
// has none (lone surrogates included).
char32_t QORFoldCase(char32_t c);

// The same with the ASCII letters answered inline, which most names hold.
inline char32_t QORFoldCaseFast(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
  return QORFoldCase(c);
}
