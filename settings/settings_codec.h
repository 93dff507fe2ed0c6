// The steps of the settings file's codec below QORBuildSettingsFile and
// QORParseSettingsFile, which set a digest up with the built-in key on every
// call. Here the caller brings a QORCrypt already set up by
// QORSetupSettingsDigest, so that many files can share one setup.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "settings/digest.h"
#include "settings/settings_file.h"

inline constexpr std::int32_t kQORSettingsDigestLength = 16;

// A file must be longer than its digest and shorter than 16 MiB.
inline constexpr bool QORSettingsFileSizeAccepted(std::int64_t size) {
  return size > kQORSettingsDigestLength && size < std::int64_t{16} * 1024 * 1024;
}

// The tagged record of the two history texts, field 1 then field 2.
std::vector<std::uint8_t> QORBuildSettingsPayload(const QORHistory& left, const QORHistory& right);
// Appends the chained digest of everything in file so far.
void QORAppendSettingsSeal(QORCrypt& crypt, std::vector<std::uint8_t>& file);
// True when the size lies in bounds and the last 16 bytes are the chained or
// the summed digest of the bytes before them.
bool QORSettingsSealMatches(QORCrypt& crypt, std::span<const std::uint8_t> file);
// The fields the record reader takes from the payload (the file without its digest).
QORSettingsContent QORReadSettingsPayload(std::span<const std::uint8_t> payload);
