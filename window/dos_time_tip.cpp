/*
 * Builds the tooltip of the DOS time option: a fixed description, and after folders are picked, a
 * line saying why the option was switched on or off. The reason comes from the left folder's drive
 * kind, and from the right's only when the left is a fixed disk.
 */
#include "window/dos_time_tip.h"

#include "control/drive_kind.h"
#include "platform/volume.h"

namespace {

// Why a folder on a drive of this kind needs the option; empty for a fixed disk.
QString Reason(std::int32_t kind, const QString& folder) {
  switch (kind) {
    case kQORDriveKindFat:
      return QStringLiteral("%1 is on a FAT file system").arg(folder);
    case QORDriveRemovable:
      return QStringLiteral("%1 is on a removable drive").arg(folder);
    case QORDriveRemote:
      return QStringLiteral("%1 is on a network drive").arg(folder);
    case QORDriveCdRom:
      return QStringLiteral("%1 is on a CD or DVD").arg(folder);
    case QORDriveRamDisk:
      return QStringLiteral("%1 is on a RAM disk").arg(folder);
    case QORDriveFixed:
      return {};
    default:
      return QStringLiteral("%1 is on a drive of unknown kind").arg(folder);
  }
}

}  // namespace

QString QORDosTimeTip() {
  return QStringLiteral(
      "Compare file times as FAT keeps them: times up to 2 seconds apart, or one hour apart (a "
      "daylight-saving shift), count as equal.\n"
      "Set by itself when a folder is picked: on when either folder is not on a fixed disk "
      "with exact times.");
}

QString QORDosTimeTip(std::int32_t leftKind, const QString& left, std::int32_t rightKind,
                      const QString& right) {
  QString reason = Reason(leftKind, left);
  // A left folder on a fixed disk gives no reason, so the right one is asked; when both are fixed,
  // reason stays empty and the option reads as switched off.
  if (reason.isEmpty()) reason = Reason(rightKind, right);
  const QString why = reason.isEmpty()
                          ? QStringLiteral("Switched off: both folders are on fixed disks.")
                          : QStringLiteral("Switched on: %1.").arg(reason);
  // A blank line sets the reason apart from the description.
  return QORDosTimeTip() + QStringLiteral("\n\n") + why;
}
