// Unicode simple case folding: the case of a code point goes and nothing else
// changes ("ß" stays "ß", full-width "Ａ" becomes full-width "ａ", never "a"),
// the rule the collation uses when it ignores case. Full folding would also
// make "ß" and "ss" one name, which case-insensitive file systems (NTFS, FAT,
// exFAT) keep apart. Simple folding maps each code point to one of the same
// UTF-16 length, so names that differ only in case have the same length and
// their separators at the same places. The table comes from ICU
// (platform/tools/case_fold_table.cpp), so every platform folds alike,
// whatever its own lowercasing does.
#pragma once

#include <string>
#include <string_view>

// The simple case folding of one code point; the code point itself when it
// has none (lone surrogates included).
char32_t QORFoldCase(char32_t c);

// The same with the ASCII letters answered inline, which most names hold.
inline char32_t QORFoldCaseFast(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
  return QORFoldCase(c);
}

// Folds each code point of text; units that are not part of a valid pair are
// kept as they are. Replaces *folded.
void QORFoldCase(std::u16string_view text, std::u16string* folded);
// True when a and b fold to the same text.
bool QORSameFolded(std::u16string_view a, std::u16string_view b);
