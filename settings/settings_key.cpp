#include "settings/settings_key.h"

// Start value of the digest's generator: a built-in key constant set by the
// build (see settings/CMakeLists.txt) as low half, high half, sign and exponent.
#ifndef QOR_SETTINGS_KEY_X
#error "QOR_SETTINGS_KEY_X comes from the build"
#endif

namespace {

struct StartValue {
  std::uint32_t Low;
  std::uint32_t High;
  std::uint16_t SignExponent;
};
constexpr StartValue kStartX{QOR_SETTINGS_KEY_X};

}  // namespace

void QORSetupSettingsDigest(QORCrypt& crypt) {
  crypt.Setup(kStartX.Low, kStartX.High, kStartX.SignExponent);
}
