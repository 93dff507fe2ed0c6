// The tooltip of "DOS date/time format": what the option does, and why it was
// last switched on or off when a folder was picked.
#pragma once

#include <QString>
#include <cstdint>

// What the option does.
QString QORDosTimeTip();
// The tooltip after the option was set from the drive kinds of both folders
// (kinds as QORDriveKind gives them, both known).
QString QORDosTimeTip(std::int32_t leftKind, const QString& left, std::int32_t rightKind,
                      const QString& right);
