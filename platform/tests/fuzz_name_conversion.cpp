// Every byte string survives the trip through wide text, and every wide text
// reaches a byte string that is stable from then on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/name_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (QORToNativeName(QORFromNativeName(bytes)) != bytes) std::abort();

  std::u16string wide(size / 2, u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const std::string native = QORToNativeName(wide);
  if (QORToNativeName(QORFromNativeName(native)) != native) std::abort();
  return 0;
}
