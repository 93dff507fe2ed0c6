// Locale-aware ordering of names in the user's default locale (ICU's collator on
// POSIX, the system's CompareStringEx and LCMapStringEx on Windows).
// The order is total: two different texts never compare equal.
// Case-sensitive compares at identical strength and falls back to code-unit
// order. Ignoring case compares the case-folded texts (Unicode simple case
// folding) at identical strength, then the folded code units, then the texts'
// own code units: names that differ only in case sit next to each other, in
// code-unit order, and SameName tells them apart from the rest. Case folding
// changes nothing but case: "a" and full-width "ａ", "x2" and "x²", "é" and "e",
// "ß" and "ss" stay different names.
// Paths are ordered component by component (split at the path separator), so a
// directory comes before everything inside it. Each object belongs to one
// thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class QORCollator {
 public:
  explicit QORCollator(bool caseSensitive);
  ~QORCollator();
  QORCollator(const QORCollator&) = delete;
  QORCollator& operator=(const QORCollator&) = delete;

  bool CaseSensitive() const { return caseSensitive_; }
  // Negative, 0 or positive; 0 only for identical texts.
  int Compare(std::u16string_view a, std::u16string_view b) const;
  // True when a and b name the same entry under the case rule: identical texts
  // with case, texts that differ at most in case without. Such texts are
  // adjacent in the order of Compare.
  bool SameName(std::u16string_view a, std::u16string_view b) const;
  // Byte string whose memcmp order is exactly the order of Compare; replaces *key.
  void SortKey(std::u16string_view text, std::string* key) const;

  // False only when the host has no collation data: Compare then orders by
  // code units alone, and ComponentKey has nothing to give.
  bool HasCollation() const;
  // The collation key of one path component (a text without separators),
  // case-folded when ignoring case; replaces *key. For two components the
  // memcmp order of their keys is the order Compare gives them before it looks
  // at code units: equal keys mean the collation alone cannot tell them apart
  // (canonically equivalent spellings, and ignoring case, names that differ
  // only in case).
  void ComponentKey(std::u16string_view component, std::string* key) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool caseSensitive_;
};
