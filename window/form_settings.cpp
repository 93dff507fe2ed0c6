// What the window keeps between interactive runs: the two directory histories
// in the settings file, and the window's size, place and split in the
// desktop's usual place for application settings.
#include <QComboBox>
#include <QSettings>
#include <QSplitter>
#include <memory>

#include "settings/settings_file.h"
#include "window/history_items.h"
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
  const std::optional<QORSettingsContent> content = QORLoadSettingsFile(Startup.SettingsFilePath);
  if (!content) return;
  if (content->Left) QORSetComboHistory(*TntComboBoxLeft, *content->Left);
  if (content->Right) QORSetComboHistory(*TntComboBoxRight, *content->Right);
}

void TZB_Mirror::SaveSettings() {
  QORSaveSettingsFile(Startup.SettingsFilePath, QORComboHistory(*TntComboBoxLeft),
                      QORComboHistory(*TntComboBoxRight));
}

void TZB_Mirror::RestoreWindowState() {
  const std::unique_ptr<QSettings> settings = WindowStateSettings(Startup.WindowStateFilePath);
  // A place on a screen that is gone is moved back onto one by Qt.
  restoreGeometry(settings->value(kGeometryKey).toByteArray());
  Splitter1->restoreState(settings->value(kSplitterKey).toByteArray());
}

void TZB_Mirror::SaveWindowState() {
  const std::unique_ptr<QSettings> settings = WindowStateSettings(Startup.WindowStateFilePath);
  settings->setValue(kGeometryKey, saveGeometry());
  settings->setValue(kSplitterKey, Splitter1->saveState());
}
