// Locale-aware ordering of names in the user's default locale (ICU collator).
// Ignoring case compares at secondary strength. Case-sensitive compares at
// identical strength and falls back to code-unit order, so two different names
// never compare equal.
// Paths are ordered component by component (split at the path separator), so a
// directory comes directly before everything inside it. Each object belongs to
// one thread.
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

  bool CaseSensitive() const { return case_sensitive_; }
  // Negative, 0 or positive.
  int Compare(std::u16string_view a, std::u16string_view b) const;
  // Byte string whose memcmp order is exactly the order of Compare; replaces *key.
  void SortKey(std::u16string_view text, std::string* key) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool case_sensitive_;
};
