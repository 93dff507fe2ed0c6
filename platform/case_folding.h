// Unicode simple case folding, one code point at a time: case goes, nothing
// else changes. Full folding would also make "ß" and "ss" one name, which
// case-insensitive file systems (NTFS, FAT, exFAT) keep apart. Simple folding
// maps each code point to one of the same UTF-16 length, so names that differ
// only in case have the same length and their separators at the same places.
// The table comes from ICU (platform/tools/case_folding_table.cpp), so every
// platform folds alike, whatever its own lowercasing does.
#pragma once

#include <string>
#include <string_view>

char32_t QORFoldCase(char32_t codePoint);
// Folds each code point of text; units that are not part of a valid pair are
// kept as they are. Replaces *folded.
void QORFoldCase(std::u16string_view text, std::u16string* folded);
// True when a and b fold to the same text.
bool QORSameFolded(std::u16string_view a, std::u16string_view b);
