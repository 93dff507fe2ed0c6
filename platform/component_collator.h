// The host's collation of single path components (texts without separators)
// in the user's default locale, at its finest strength: what each platform
// gives QORCollator, which builds the order of whole paths on top of it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class QORComponentCollator {
 public:
  QORComponentCollator();
  ~QORComponentCollator();
  QORComponentCollator(const QORComponentCollator&) = delete;
  QORComponentCollator& operator=(const QORComponentCollator&) = delete;

  // False when the host has no collation data; nothing else may be called then.
  bool Available() const;
  // Negative, 0 or positive; 0 also for different texts the host cannot tell
  // apart (canonically equivalent spellings, characters it ignores).
  int Compare(std::u16string_view a, std::u16string_view b) const;
  // Appends the key of one component: the memcmp order of two keys is the
  // order of Compare, and each key ends in its only zero byte.
  void AppendKey(std::u16string_view component, std::string* key) const;

 private:
  struct Host;
  std::unique_ptr<Host> host_;
};
