// Feeds arbitrary bytes to the settings file's loader: once as a whole file
// (size bounds and digest check) and once as a payload that passed the check,
// so that the record reader and the history split see every input. Whatever
// the reader takes must come back unchanged through a save and a load.
#include <cstddef>
#include <cstdint>
#include <span>

#include "settings/settings_codec.h"
#include "settings/settings_key.h"

namespace {

// The key setup is what a load costs most; one serves every input here.
QORCrypt sharedCrypt;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QORSetupSettingsDigest(sharedCrypt);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  QORSettingsSealMatches(sharedCrypt, input);

  const QORSettingsContent content = QORReadSettingsPayload(input);
  const QORHistory left = content.Left.value_or(QORHistory{});
  const QORHistory right = content.Right.value_or(QORHistory{});
  std::vector<std::uint8_t> file = QORBuildSettingsPayload(left, right);
  QORAppendSettingsSeal(sharedCrypt, file);
  if (!QORSettingsSealMatches(sharedCrypt, file)) __builtin_trap();
  const QORSettingsContent reread =
      QORReadSettingsPayload(std::span(file).first(file.size() - kQORSettingsDigestLength));
  if (reread.Left != left || reread.Right != right) __builtin_trap();
  return 0;
}
