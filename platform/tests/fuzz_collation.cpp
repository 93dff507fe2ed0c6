// Compare and the memcmp order of sort keys agree on any two texts under both
// case rules; the order is total; a text sorts before every longer one that
// extends it past a separator; names that are the same under the rule have the
// same length and sit side by side in the order. For single names (texts
// without a separator), the keys of ComponentKey order two names as Compare
// does whenever they differ, and are equal for names the same under the rule:
// the snapshot sorts each directory's entries by them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/collation.h"

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

std::string KeyOf(const QORCollator& collator, const std::u16string& text) {
  std::string key;
  collator.SortKey(text, &key);
  return key;
}

// The same text with the case of its ASCII letters turned over.
std::u16string FlipAsciiCase(std::u16string text) {
  for (char16_t& unit : text) {
    if ((unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z')) unit ^= 0x20;
  }
  return text;
}

void Check(const QORCollator& collator, const std::u16string& a, const std::u16string& b) {
  const std::string keyA = KeyOf(collator, a);
  const std::string keyB = KeyOf(collator, b);
  const int order = Sign(collator.Compare(a, b));
  if (order != Sign(keyA.compare(keyB))) std::abort();
  if (order != -Sign(collator.Compare(b, a))) std::abort();
  if (collator.Compare(a, a) != 0) std::abort();
  if ((order == 0) != (a == b)) std::abort();
  const std::u16string inside = a + u"/" + b;
  if (collator.Compare(a, inside) >= 0) std::abort();
  if (keyA >= KeyOf(collator, inside)) std::abort();

  const bool same = collator.SameName(a, b);
  if (same != collator.SameName(b, a)) std::abort();
  if (!collator.SameName(a, a)) std::abort();
  if (collator.CaseSensitive() && same != (a == b)) std::abort();
  if (same && a.size() != b.size()) std::abort();

  // A spelling of a that differs only in case is the same name ignoring case,
  // and every other name lies on the same side of both.
  const std::u16string twin = FlipAsciiCase(a);
  if (collator.SameName(a, twin) != (!collator.CaseSensitive() || a == twin)) std::abort();
  if (collator.SameName(a, twin) && !same) {
    const int twinOrder = Sign(collator.Compare(twin, b));
    if (twinOrder != order) std::abort();
    if (twinOrder != Sign(KeyOf(collator, twin).compare(keyB))) std::abort();
  }
}

std::u16string WithoutSeparators(std::u16string text) {
  for (char16_t& unit : text) {
    if (unit == u'/') unit = u'_';
  }
  return text;
}

void CheckComponents(const QORCollator& collator, const std::u16string& a,
                     const std::u16string& b) {
  std::string keyA;
  std::string keyB;
  collator.ComponentKey(a, &keyA);
  collator.ComponentKey(b, &keyB);
  if (keyA != keyB && Sign(keyA.compare(keyB)) != Sign(collator.Compare(a, b))) std::abort();
  if (collator.SameName(a, b) && keyA != keyB) std::abort();
  std::string again;
  collator.ComponentKey(a, &again);
  if (again != keyA) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const QORCollator ignoringCase(false);
  static const QORCollator withCase(true);
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  // The first unit chooses where the text splits into the two operands.
  const std::size_t split = text.empty() ? 0 : text[0] % text.size();
  const std::u16string a = text.substr(0, split);
  const std::u16string b = text.substr(split);
  Check(ignoringCase, a, b);
  Check(withCase, a, b);
  const std::u16string nameA = WithoutSeparators(a);
  const std::u16string nameB = WithoutSeparators(b);
  CheckComponents(ignoringCase, nameA, nameB);
  CheckComponents(withCase, nameA, nameB);
  CheckComponents(ignoringCase, nameA, FlipAsciiCase(nameA));
  return 0;
}
