#include <windows.h>

#include <string>

#include "platform/component_collator.h"

namespace {

// Punctuation and symbols count as characters of their own ("a-b" and "ab"
// stay apart; a hyphen is not given the small weight of word sorting). No
// flag ignores case, width or accents: case is handled by folding first.
constexpr DWORD kCompareFlags = SORT_STRINGSORT;

const wchar_t* Wide(std::u16string_view text) {
  static constexpr wchar_t kEmpty[] = L"";
  return text.empty() ? kEmpty : reinterpret_cast<const wchar_t*>(text.data());
}

// The length argument of the calls: -1 (up to the terminator) for an empty
// text, which LCMapStringEx refuses as a count of 0.
int Length(std::u16string_view text) { return text.empty() ? -1 : static_cast<int>(text.size()); }

}  // namespace

// The user's default locale, fixed when the collator is made.
struct QORComponentCollator::Host {
  wchar_t Locale[LOCALE_NAME_MAX_LENGTH] = {};
  bool Valid = false;

  Host() {
    Valid = GetUserDefaultLocaleName(Locale, LOCALE_NAME_MAX_LENGTH) > 0 ||
            GetSystemDefaultLocaleName(Locale, LOCALE_NAME_MAX_LENGTH) > 0;
  }
};

QORComponentCollator::QORComponentCollator() : host_(std::make_unique<Host>()) {}

QORComponentCollator::~QORComponentCollator() = default;

bool QORComponentCollator::Available() const { return host_->Valid; }

int QORComponentCollator::Compare(std::u16string_view a, std::u16string_view b) const {
  const int result = CompareStringEx(host_->Locale, kCompareFlags, Wide(a), Length(a), Wide(b),
                                     Length(b), nullptr, nullptr, 0);
  // 0 is a failure (a text the system refuses): the code units decide then.
  return result == CSTR_LESS_THAN ? -1 : result == CSTR_GREATER_THAN ? 1 : 0;
}

void QORComponentCollator::AppendKey(std::u16string_view component, std::string* key) const {
  const std::size_t offset = key->size();
  const int needed = LCMapStringEx(host_->Locale, LCMAP_SORTKEY | kCompareFlags, Wide(component),
                                   Length(component), nullptr, 0, nullptr, nullptr, 0);
  if (needed <= 0) {
    key->push_back('\0');  // as CompareStringEx's failure: equal to everything refused
    return;
  }
  key->resize(offset + static_cast<std::size_t>(needed));
  // With LCMAP_SORTKEY the destination is bytes, its size counted in bytes.
  const int written = LCMapStringEx(host_->Locale, LCMAP_SORTKEY | kCompareFlags, Wide(component),
                                    Length(component), reinterpret_cast<wchar_t*>(&(*key)[offset]),
                                    needed, nullptr, nullptr, 0);
  key->resize(offset + static_cast<std::size_t>(written > 0 ? written : 0));
  if (written <= 0) key->push_back('\0');
}
