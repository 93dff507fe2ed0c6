#include <unicode/ucol.h>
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
// name for them (en_US_POSIX) would order by code point and tell case apart at
// the primary level, which would make "ignoring case" meaningless.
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

UCollator* OpenCollator(bool caseSensitive) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(CollationLocale().c_str(), &status);
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    collator = ucol_open("", &status);
    if (U_FAILURE(status)) return nullptr;
  }
  ucol_setStrength(collator, caseSensitive ? UCOL_IDENTICAL : UCOL_SECONDARY);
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

}  // namespace

// Texts are ordered component by component (split at the path separator), each
// component by the collator, and a text that runs out of components first comes
// first. So a directory always precedes everything below it, whatever the
// locale's contractions or ignorable characters make of the names.
struct QORCollator::Impl {
  UCollator* Collator = nullptr;  // null only when ICU has no collation data

  explicit Impl(bool caseSensitive) : Collator(OpenCollator(caseSensitive)) {}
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
    : impl_(std::make_unique<Impl>(caseSensitive)), case_sensitive_(caseSensitive) {}

QORCollator::~QORCollator() = default;

int QORCollator::Compare(std::u16string_view a, std::u16string_view b) const {
  if (impl_->Collator != nullptr) {
    const int byCollation = impl_->CompareComponents(a, b);
    if (byCollation != 0 || !case_sensitive_) return byCollation;
  }
  return Sign(a.compare(b));
}

void QORCollator::SortKey(std::u16string_view text, std::string* key) const {
  key->clear();
  if (impl_->Collator == nullptr) {
    AppendCodeUnitsBigEndian(text, key);
    return;
  }
  impl_->AppendComponentKeys(text, key);
  if (case_sensitive_) {
    // The zero byte sorts a text with fewer components first, as any further
    // component key starts with a non-zero byte.
    key->push_back('\0');
    AppendCodeUnitsBigEndian(text, key);
  }
}
