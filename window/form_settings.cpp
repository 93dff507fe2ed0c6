// The two directory histories between interactive runs.
#include <QComboBox>

#include "settings/settings_file.h"
#include "window/history_items.h"
#include "window/zb_mirror.h"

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
