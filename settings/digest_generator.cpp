#include "settings/digest_generator.h"

#include <cmath>

#include "settings/extended_software.h"
#if QOR_HAS_X87_EXTENDED
#include "settings/extended_x87.h"
#endif

// Start value of y and its increment: built-in key constants set by the build
// (see settings/CMakeLists.txt), each as low half, high half, sign and exponent.
#if !defined(QOR_SETTINGS_KEY_Y) || !defined(QOR_SETTINGS_KEY_STEP)
#error "QOR_SETTINGS_KEY_Y and QOR_SETTINGS_KEY_STEP come from the build"
#endif

namespace {

constexpr QORExtendedBits kStartY{QOR_SETTINGS_KEY_Y};
constexpr QORExtendedBits kStepY{QOR_SETTINGS_KEY_STEP};

template <typename Extended>
class Generator {
 public:
  explicit Generator(const QORExtendedBits& startX)
      : x_(Extended::FromBits(startX)),
        y_(Extended::FromBits(kStartY)),
        step_(Extended::FromBits(kStepY)),
        half_(Extended::FromInteger(1) / Extended::FromInteger(2)) {}

  // One draw in [0, 1).
  Extended NextValue() {
    do {
      x_ = x_ / y_ + y_;
      x_ = x_ - x_.Floor();
      y_ = y_ + step_;
    } while (x_ < half_);
    return Extended::FromInteger(2) * x_ - Extended::FromInteger(1);
  }

 private:
  Extended x_;
  Extended y_;
  const Extended step_;
  const Extended half_;
};

}  // namespace

template <typename Extended>
std::vector<std::uint16_t> QORDrawExchangePartners(const QORExtendedBits& startX) {
  constexpr std::uint32_t kValues = 65536;
  [[maybe_unused]] const typename Extended::PrecisionScope precision;
  Generator<Extended> generator(startX);
  std::vector<std::uint16_t> partners(kValues - 1);
  for (std::uint32_t i = 0; i < partners.size(); ++i) {
    const Extended v = generator.NextValue();
    // Scaled into [i, 65535]; the rounding to double can reach 65536 - i,
    // whose low 16 bits then give 0.
    const double product = (Extended::FromInteger(kValues - i) * v).ToDouble();
    const double scaled = std::floor(product) + i;
    partners[i] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(scaled));
  }
  return partners;
}

template std::vector<std::uint16_t> QORDrawExchangePartners<QORSoftwareExtended>(
    const QORExtendedBits&);
#if QOR_HAS_X87_EXTENDED
template std::vector<std::uint16_t> QORDrawExchangePartners<QORX87Extended>(const QORExtendedBits&);
#endif
