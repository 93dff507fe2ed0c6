// Compare and the memcmp order of sort keys agree on any two texts, a text is
// equal to itself, and a text sorts before every longer one that extends it
// past a separator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/collation.h"

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

void Check(const QORCollator& collator, const std::u16string& a, const std::u16string& b) {
  std::string keyA;
  std::string keyB;
  collator.SortKey(a, &keyA);
  collator.SortKey(b, &keyB);
  const int order = Sign(collator.Compare(a, b));
  if (order != Sign(keyA.compare(keyB))) std::abort();
  if (order != -Sign(collator.Compare(b, a))) std::abort();
  if (collator.Compare(a, a) != 0) std::abort();
  if (collator.CaseSensitive() && order == 0 && a != b) std::abort();
  const std::u16string inside = a + u"/" + b;
  if (collator.Compare(a, inside) >= 0) std::abort();
  std::string keyInside;
  collator.SortKey(inside, &keyInside);
  if (keyA >= keyInside) std::abort();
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
  return 0;
}
