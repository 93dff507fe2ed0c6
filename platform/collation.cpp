#include "platform/collation.h"

#include <string>

#include "platform/case_fold.h"
#include "platform/component_collator.h"

namespace {

#ifdef _WIN32
constexpr char16_t kSeparator = u'\\';
#else
constexpr char16_t kSeparator = u'/';
#endif

// [begin, end) of the path component that starts at begin.
std::size_t ComponentEnd(std::u16string_view text, std::size_t begin) {
  const std::size_t end = text.find(kSeparator, begin);
  return end == std::u16string_view::npos ? text.size() : end;
}

int Sign(int value) { return (value > 0) - (value < 0); }

void AppendCodeUnitsBigEndian(std::u16string_view text, std::string* key) {
  for (const char16_t unit : text) {
    key->push_back(static_cast<char>(unit >> 8));
    key->push_back(static_cast<char>(unit & 0xFF));
  }
}

// The code units big-endian with each zero byte written as 0 1, then 0 0: what
// follows can never change the order that the text alone decides.
void AppendCodeUnitsTerminated(std::u16string_view text, std::string* key) {
  for (const char16_t unit : text) {
    for (const auto byte : {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)}) {
      key->push_back(byte);
      if (byte == '\0') key->push_back('\1');
    }
  }
  key->append(2, '\0');
}

}  // namespace

// Texts are ordered component by component (split at the path separator), each
// component by the host's collator, and a text that runs out of components
// first comes first. So a directory always precedes everything below it,
// whatever the locale's contractions or ignorable characters make of the names.
struct QORCollator::Impl {
  QORComponentCollator Components;
  mutable std::u16string FoldedA;  // reused buffers for the case-folded texts
  mutable std::u16string FoldedB;

  int CompareComponents(std::u16string_view a, std::u16string_view b) const {
    std::size_t beginA = 0;
    std::size_t beginB = 0;
    for (;;) {
      const std::size_t endA = ComponentEnd(a, beginA);
      const std::size_t endB = ComponentEnd(b, beginB);
      const int result =
          Components.Compare(a.substr(beginA, endA - beginA), b.substr(beginB, endB - beginB));
      if (result != 0) return result;
      const bool lastA = endA == a.size();
      const bool lastB = endB == b.size();
      if (lastA || lastB) return lastB - lastA;
      beginA = endA + 1;
      beginB = endB + 1;
    }
  }

  // Appends each component's key; every key ends in its only zero byte.
  void AppendComponentKeys(std::u16string_view text, std::string* key) const {
    for (std::size_t begin = 0;;) {
      const std::size_t end = ComponentEnd(text, begin);
      Components.AppendKey(text.substr(begin, end - begin), key);
      if (end == text.size()) return;
      begin = end + 1;
    }
  }
};

QORCollator::QORCollator(bool caseSensitive)
    : impl_(std::make_unique<Impl>()), caseSensitive_(caseSensitive) {}

QORCollator::~QORCollator() = default;

// With case: collation of the texts, then their code units. Ignoring case:
// collation of the folded texts, then the folded code units (which separates
// texts the collation cannot tell apart), then the texts' own code units
// (which orders names that differ only in case).
int QORCollator::Compare(std::u16string_view a, std::u16string_view b) const {
  std::u16string_view orderA = a;
  std::u16string_view orderB = b;
  if (!caseSensitive_) {
    QORFoldCase(a, &impl_->FoldedA);
    QORFoldCase(b, &impl_->FoldedB);
    orderA = impl_->FoldedA;
    orderB = impl_->FoldedB;
  }
  if (impl_->Components.Available()) {
    const int byCollation = impl_->CompareComponents(orderA, orderB);
    if (byCollation != 0) return byCollation;
  }
  const int byUnits = Sign(orderA.compare(orderB));
  if (byUnits != 0 || caseSensitive_) return byUnits;
  return Sign(a.compare(b));
}

bool QORCollator::SameName(std::u16string_view a, std::u16string_view b) const {
  return caseSensitive_ ? a == b : QORSameFolded(a, b);
}

// The parts of Compare one after the other. The zero byte after the component
// keys sorts a text with fewer components first, as any further component key
// starts with a non-zero byte. The folded code units are terminated, since a
// collation that ignores characters can find a text equal to a longer one;
// the text's own code units come last and need no end: folding keeps the
// length, so they are only compared between texts of one length.
void QORCollator::SortKey(std::u16string_view text, std::string* key) const {
  key->clear();
  std::u16string_view ordered = text;
  if (!caseSensitive_) {
    QORFoldCase(text, &impl_->FoldedA);
    ordered = impl_->FoldedA;
  }
  if (impl_->Components.Available()) {
    impl_->AppendComponentKeys(ordered, key);
    key->push_back('\0');
  }
  if (!caseSensitive_) AppendCodeUnitsTerminated(ordered, key);
  AppendCodeUnitsBigEndian(text, key);
}

bool QORCollator::HasCollation() const { return impl_->Components.Available(); }

void QORCollator::ComponentKey(std::u16string_view component, std::string* key) const {
  key->clear();
  if (!impl_->Components.Available()) return;
  if (!caseSensitive_) {
    QORFoldCase(component, &impl_->FoldedA);
    component = impl_->FoldedA;
  }
  impl_->Components.AppendKey(component, key);
}
