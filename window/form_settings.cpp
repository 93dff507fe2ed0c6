// What the window keeps between interactive runs: the two directory histories
// in the settings file, and the window's size, place and split in the
// desktop's usual place for application settings.
#include <QSettings>
#include <QSplitter>
#include <memory>

#include "settings/settings_file.h"
#include "window/directory_pane.h"
#include "window/job_options_dialog.h"
#include "window/qstring_conversion.h"
#include "window/zb_mirror.h"

namespace {

const QString kGeometryKey = QStringLiteral("Window/Geometry");
const QString kSplitterKey = QStringLiteral("Window/Splitter");

std::unique_ptr<QSettings> WindowStateSettings(const std::u16string& path) {
  if (path.empty()) {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("QOR"), QStringLiteral("QOR Mirror"));
  }
  return std::make_unique<QSettings>(QORToQString(path), QSettings::IniFormat);
}

}  // namespace

void TZB_Mirror::LoadSettings() {
  const std::optional<QORSettingsContent> content = QORLoadSettingsFile(startup_.SettingsFilePath);
  if (!content) return;
  if (content->Left) masterPane_->SetHistory(*content->Left);
  if (content->Right) mirrorPane_->SetHistory(*content->Right);
}

void TZB_Mirror::SaveSettings() {
  QORSaveSettingsFile(startup_.SettingsFilePath, masterPane_->History(), mirrorPane_->History());
}

void TZB_Mirror::RestoreWindowState() {
  const std::unique_ptr<QSettings> settings = WindowStateSettings(startup_.WindowStateFilePath);
  // A place on a screen that is gone is moved back onto one by Qt.
  restoreGeometry(settings->value(kGeometryKey).toByteArray());
  splitter_->restoreState(settings->value(kSplitterKey).toByteArray());
  jobOptionsDialog_->Load(*settings);
}

void TZB_Mirror::SaveWindowState() {
  const std::unique_ptr<QSettings> settings = WindowStateSettings(startup_.WindowStateFilePath);
  settings->setValue(kGeometryKey, saveGeometry());
  settings->setValue(kSplitterKey, splitter_->saveState());
  jobOptionsDialog_->Save(*settings);
}
