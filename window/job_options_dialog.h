// The job options beyond the panel's: the exclusion patterns, where deleted
// and replaced mirror files go, verified copies, and when a full mirror asks
// before it deletes. They apply to every job started after a change, and are
// kept in the window's own settings file (never in Options.cfg).
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "control/job_setup.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSettings;
class QSpinBox;

// The patterns of the exclusions box: one a line, or several on a line
// separated by ';' (a '\;' stays in its pattern); blank ones are dropped.
std::vector<std::u16string> QORPatternsFromBoxText(const QString& text);

class QORJobOptionsDialog final : public QDialog {
 public:
  explicit QORJobOptionsDialog(QWidget* parent);

  // Sets the options the dialog shows onto setup.
  void ApplyTo(QORJobSetup& setup) const;

  // The dialog's values from settings, those missing at their defaults; and back.
  void Load(QSettings& settings);
  void Save(QSettings& settings) const;

 private:
  void ShowPlaceControls();
  void ChooseVersionsFolder();

  QPlainTextEdit* exclusionsBox_ = nullptr;
  QComboBox* placeBox_ = nullptr;  // delete | versions folder | trash
  QLineEdit* versionsFolderEdit_ = nullptr;
  QSpinBox* keepDaysBox_ = nullptr;  // 0: keep all
  QCheckBox* verifyBox_ = nullptr;
  QCheckBox* askBox_ = nullptr;
  QSpinBox* askEntriesBox_ = nullptr;
  QSpinBox* askPercentBox_ = nullptr;
  QSpinBox* callsInFlightBox_ = nullptr;  // 0: automatic
};
