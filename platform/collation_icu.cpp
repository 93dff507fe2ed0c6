#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/utf16.h>
#include <unicode/utypes.h>

#include <cstdlib>
#include <string>

#include "platform/collation.h"

namespace {

#ifdef _WIN32
constexpr char16_t kSeparator = u'\\';
#else
constexpr char16_t kSeparator = u'/';
#endif

// The locale that orders texts: LC_ALL, then LC_COLLATE, then LANG, as the C
// library picks its collation. "C" and "POSIX" mean ICU's root order; ICU's own
// name for them (en_US_POSIX) would order by code point and put every capital
// letter before every small one.
std::string CollationLocale() {
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string id(value);
    id = id.substr(0, id.find_first_of(".@"));  // drop codeset and modifier
    if (id == "C" || id == "POSIX") return "";
    return id;
  }
  return "";
}

UCollator* OpenCollator() {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(CollationLocale().c_str(), &status);
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    collator = ucol_open("", &status);
    if (U_FAILURE(status)) return nullptr;
  }
  // Identical strength in both modes: ignoring case works on case-folded text
  // instead of a weaker strength, which would also merge width, compatibility
  // and accent variants.
  ucol_setStrength(collator, UCOL_IDENTICAL);
  // Punctuation and spaces must count, or "a-b" and "ab" would be one name.
  ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
  return collator;
}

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

// Unicode simple case folding, one code point at a time: case goes, nothing
// else changes. Full folding would also make "ß" and "ss" one name, which
// case-insensitive file systems (NTFS, FAT, exFAT) keep apart. Simple folding
// maps each code point to one of the same UTF-16 length, so names that differ
// only in case have the same length and their separators at the same places.
// Units that are not part of a valid pair are kept as they are.
void FoldCase(std::u16string_view text, std::u16string* folded) {
  folded->clear();
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(text.data(), i, length, c);
    const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    if (U16_IS_SINGLE(f)) {
      folded->push_back(static_cast<char16_t>(f));
    } else {
      folded->push_back(U16_LEAD(f));
      folded->push_back(U16_TRAIL(f));
    }
  }
}

bool SameFolded(std::u16string_view a, std::u16string_view b) {
  const auto lengthA = static_cast<int32_t>(a.size());
  const auto lengthB = static_cast<int32_t>(b.size());
  int32_t i = 0;
  int32_t j = 0;
  while (i < lengthA && j < lengthB) {
    UChar32 ca;
    UChar32 cb;
    U16_NEXT(a.data(), i, lengthA, ca);
    U16_NEXT(b.data(), j, lengthB, cb);
    if (ca != cb && u_foldCase(ca, U_FOLD_CASE_DEFAULT) != u_foldCase(cb, U_FOLD_CASE_DEFAULT)) {
      return false;
    }
  }
  return i == lengthA && j == lengthB;
}

}  // namespace

// Texts are ordered component by component (split at the path separator), each
// component by the collator, and a text that runs out of components first comes
// first. So a directory always precedes everything below it, whatever the
// locale's contractions or ignorable characters make of the names.
struct QORCollator::Impl {
  UCollator* Collator = nullptr;   // null only when ICU has no collation data
  mutable std::u16string FoldedA;  // reused buffers for the case-folded texts
  mutable std::u16string FoldedB;

  Impl() : Collator(OpenCollator()) {}
  ~Impl() {
    if (Collator != nullptr) ucol_close(Collator);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  int CompareComponents(std::u16string_view a, std::u16string_view b) const {
    std::size_t beginA = 0;
    std::size_t beginB = 0;
    for (;;) {
      const std::size_t endA = ComponentEnd(a, beginA);
      const std::size_t endB = ComponentEnd(b, beginB);
      const UCollationResult result =
          ucol_strcoll(Collator, a.data() + beginA, static_cast<int32_t>(endA - beginA),
                       b.data() + beginB, static_cast<int32_t>(endB - beginB));
      if (result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
      const bool lastA = endA == a.size();
      const bool lastB = endB == b.size();
      if (lastA || lastB) return lastB - lastA;
      beginA = endA + 1;
      beginB = endB + 1;
    }
  }

  // Appends each component's ICU key; every key ends in its only zero byte.
  void AppendComponentKeys(std::u16string_view text, std::string* key) const {
    static constexpr char16_t kEmpty[] = u"";
    std::size_t begin = 0;
    for (;;) {
      const std::size_t end = ComponentEnd(text, begin);
      const char16_t* source = end > begin ? text.data() + begin : kEmpty;
      const auto length = static_cast<int32_t>(end - begin);
      const std::size_t offset = key->size();
      std::size_t room = 16 + 4 * static_cast<std::size_t>(length);
      for (;;) {
        key->resize(offset + room);
        const int32_t needed =
            ucol_getSortKey(Collator, source, length, reinterpret_cast<uint8_t*>(&(*key)[offset]),
                            static_cast<int32_t>(room));
        if (needed <= static_cast<int32_t>(room)) {
          key->resize(offset + static_cast<std::size_t>(needed));
          break;
        }
        room = static_cast<std::size_t>(needed);
      }
      if (end == text.size()) return;
      begin = end + 1;
    }
  }
};

QORCollator::QORCollator(bool caseSensitive)
    : impl_(std::make_unique<Impl>()), case_sensitive_(caseSensitive) {}

QORCollator::~QORCollator() = default;

// With case: collation of the texts, then their code units. Ignoring case:
// collation of the folded texts, then the folded code units (which separates
// canonically equivalent spellings), then the texts' own code units (which
// orders names that differ only in case).
int QORCollator::Compare(std::u16string_view a, std::u16string_view b) const {
  std::u16string_view orderA = a;
  std::u16string_view orderB = b;
  if (!case_sensitive_) {
    FoldCase(a, &impl_->FoldedA);
    FoldCase(b, &impl_->FoldedB);
    orderA = impl_->FoldedA;
    orderB = impl_->FoldedB;
  }
  if (impl_->Collator != nullptr) {
    const int byCollation = impl_->CompareComponents(orderA, orderB);
    if (byCollation != 0) return byCollation;
  }
  const int byUnits = Sign(orderA.compare(orderB));
  if (byUnits != 0 || case_sensitive_) return byUnits;
  return Sign(a.compare(b));
}

bool QORCollator::SameName(std::u16string_view a, std::u16string_view b) const {
  return case_sensitive_ ? a == b : SameFolded(a, b);
}

void QORCollator::SortKey(std::u16string_view text, std::string* key) const {
  key->clear();
  std::u16string_view ordered = text;
  if (!case_sensitive_) {
    FoldCase(text, &impl_->FoldedA);
    ordered = impl_->FoldedA;
  }
  if (impl_->Collator == nullptr) {
    if (!case_sensitive_) AppendCodeUnitsTerminated(ordered, key);
    AppendCodeUnitsBigEndian(text, key);
    return;
  }
  impl_->AppendComponentKeys(ordered, key);
  // The zero byte sorts a text with fewer components first, as any further
  // component key starts with a non-zero byte. Equal component keys at
  // identical strength mean canonically equivalent texts, of which neither
  // can be a proper beginning of the other: the code units of the folded text
  // decide between them, and only then the text's own.
  key->push_back('\0');
  if (!case_sensitive_) AppendCodeUnitsBigEndian(ordered, key);
  AppendCodeUnitsBigEndian(text, key);
}

bool QORCollator::HasCollation() const { return impl_->Collator != nullptr; }

void QORCollator::ComponentKey(std::u16string_view component, std::string* key) const {
  key->clear();
  if (impl_->Collator == nullptr) return;
  if (!case_sensitive_) {
    FoldCase(component, &impl_->FoldedA);
    component = impl_->FoldedA;
  }
  impl_->AppendComponentKeys(component, key);
}
