/*
 * Turns two drive kinds into the DOS rule: off only when both are QORDriveFixed.
 */
#include "window/dos_time_rule.h"

#include "platform/volume.h"

std::optional<bool> QORDosTimeForDriveKinds(std::int32_t master, std::int32_t mirror) {
  if (master == QORDriveUnknown || mirror == QORDriveUnknown) return std::nullopt;
  return !(master == QORDriveFixed && mirror == QORDriveFixed);
}
