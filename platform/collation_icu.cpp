#include <unicode/ucol.h>
#include <unicode/utypes.h>

#include <cstdlib>
#include <string>

#include "platform/component_collator.h"

namespace {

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

}  // namespace

struct QORComponentCollator::Host {
  UCollator* Collator = nullptr;  // null only when ICU has no collation data

  Host() : Collator(OpenCollator()) {}
  ~Host() {
    if (Collator != nullptr) ucol_close(Collator);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
};

QORComponentCollator::QORComponentCollator() : host_(std::make_unique<Host>()) {}

QORComponentCollator::~QORComponentCollator() = default;

bool QORComponentCollator::Available() const { return host_->Collator != nullptr; }

int QORComponentCollator::Compare(std::u16string_view a, std::u16string_view b) const {
  const UCollationResult result =
      ucol_strcoll(host_->Collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                   static_cast<int32_t>(b.size()));
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

void QORComponentCollator::AppendKey(std::u16string_view component, std::string* key) const {
  static constexpr char16_t kEmpty[] = u"";
  const char16_t* source = component.empty() ? kEmpty : component.data();
  const auto length = static_cast<int32_t>(component.size());
  const std::size_t offset = key->size();
  std::size_t room = 16 + 4 * component.size();
  for (;;) {
    key->resize(offset + room);
    const int32_t needed =
        ucol_getSortKey(host_->Collator, source, length,
                        reinterpret_cast<uint8_t*>(&(*key)[offset]), static_cast<int32_t>(room));
    if (needed <= static_cast<int32_t>(room)) {
      key->resize(offset + static_cast<std::size_t>(needed));
      return;
    }
    room = static_cast<std::size_t>(needed);
  }
}
