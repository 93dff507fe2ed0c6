/*
 * Builds the dialog of further job options, turns its controls into a QORJobSetup and keeps them
 * in a QSettings the caller opens. The place box lists kPlaces in table order, so its current
 * index indexes that table in ShowPlaceControls, ApplyTo and Save. The dialog has only a Close
 * button and holds no copy of its values: ApplyTo and Save read the widgets each time they run.
 */
#include "window/job_options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include "window/qstring_conversion.h"

namespace {

// Keys under one Job group of the caller's settings; Load and Save share these names, so renaming
// one loses the stored value.
const QString kExclusionsKey = QStringLiteral("Job/Exclusions");
const QString kPlaceKey = QStringLiteral("Job/DeletedAndReplacedFiles");
const QString kVersionsFolderKey = QStringLiteral("Job/VersionsFolder");
const QString kKeepDaysKey = QStringLiteral("Job/KeepDays");
const QString kVerifyKey = QStringLiteral("Job/Verify");
const QString kAskKey = QStringLiteral("Job/AskBeforeDeleting");
const QString kAskEntriesKey = QStringLiteral("Job/AskAboveEntries");
const QString kAskPercentKey = QStringLiteral("Job/AskAbovePercent");
const QString kCallsInFlightKey = QStringLiteral("Job/CallsInFlight");

// The place choices in the box's order, with their settings values.
constexpr struct {
  QORSetAsidePlace Place;
  const char* Caption;
  // Value is what Save writes and Load matches, kept apart from Caption so a reworded caption
  // still finds stored settings.
  const char* Value;
} kPlaces[] = {
    {EntriesDeleted, "delete", "delete"},
    {EntriesToVersions, "move to a versions folder", "versions"},
    {EntriesToTrash, "move to the trash", "trash"},
};

// Used both as the spin boxes' start values and as Load's fallbacks when a key is absent.
constexpr int kDefaultAskEntries = 1000;
constexpr int kDefaultAskPercent = 25;

}  // namespace

// Splits the text at line ends and semicolons, trims each piece and drops the empty ones. A
// backslash keeps the next unit in the pattern, both units kept, unless that unit is a line feed,
// so \; stays inside a pattern. Example: "*.tmp; a\;b\r\n\r\n" gives "*.tmp" and "a\;b": each CR
// and LF ends a piece, and the empty ones vanish.
std::vector<std::u16string> QORPatternsFromBoxText(const QString& text) {
  std::vector<std::u16string> patterns;
  std::u16string pattern;
  const auto finish = [&] {
    const QString trimmed = QORToQString(pattern).trimmed();
    if (!trimmed.isEmpty()) patterns.push_back(trimmed.toStdU16String());
    pattern.clear();
  };
  const std::u16string units = text.toStdU16String();
  for (std::size_t k = 0; k < units.size(); ++k) {
    const char16_t unit = units[k];
    if (unit == u'\\' && k + 1 < units.size() && units[k + 1] != u'\n') {
      pattern.push_back(unit);
      pattern.push_back(units[++k]);
    } else if (unit == u'\n' || unit == u'\r' || unit == u';') {
      finish();
    } else {
      pattern.push_back(unit);
    }
  }
  finish();
  return patterns;
}

QORJobOptionsDialog::QORJobOptionsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("JobOptionsDialog"));
  setWindowTitle(QStringLiteral("More Options"));
  auto* layout = new QVBoxLayout(this);

  auto* exclusionsLabel =
      new QLabel(QStringLiteral("&Exclusions (one pattern a line, or separated by ;):"), this);
  exclusionsBox_ = new QPlainTextEdit(this);
  exclusionsBox_->setObjectName(QStringLiteral("ExclusionsBox"));
  exclusionsBox_->setToolTip(
      QStringLiteral("Patterns as in .gitignore, on the path below master and mirror alike:\n"
                     "*.tmp (any depth), cache/ (directories only), /build (at the top only),\n"
                     "**/logs, logs/**, !keep.tmp (takes back what an earlier one left out).\n"
                     "What they match is neither read, compared, copied nor deleted."));
  // Tab moves on to the next control instead of typing a tab into the patterns.
  exclusionsBox_->setTabChangesFocus(true);
  exclusionsLabel->setBuddy(exclusionsBox_);
  layout->addWidget(exclusionsLabel);
  layout->addWidget(exclusionsBox_);

  auto* form = new QFormLayout();
  placeBox_ = new QComboBox(this);
  placeBox_->setObjectName(QStringLiteral("DeletedFilesBox"));
  // Items go in kPlaces order; every lookup by currentIndex relies on it.
  for (const auto& place : kPlaces) placeBox_->addItem(QString::fromLatin1(place.Caption));
  form->addRow(QStringLiteral("&Deleted and replaced files:"), placeBox_);

  auto* folderRow = new QHBoxLayout();
  versionsFolderEdit_ = new QLineEdit(this);
  versionsFolderEdit_->setObjectName(QStringLiteral("VersionsFolderEdit"));
  versionsFolderEdit_->setToolTip(
      QStringLiteral("Each run puts what it deletes or replaces into a folder of its own here,\n"
                     "named for its start. It must lie on the mirror's file system, outside\n"
                     "the master and outside the mirror."));
  auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
  browse->setObjectName(QStringLiteral("VersionsFolderBrowse"));
  connect(browse, &QPushButton::clicked, this, &QORJobOptionsDialog::ChooseVersionsFolder);
  folderRow->addWidget(versionsFolderEdit_);
  folderRow->addWidget(browse);
  form->addRow(QStringLiteral("&Versions folder:"), folderRow);

  keepDaysBox_ = new QSpinBox(this);
  keepDaysBox_->setObjectName(QStringLiteral("KeepDaysBox"));
  // Zero shows as all and ApplyTo turns it into -1; 36500 caps the span at a hundred years.
  keepDaysBox_->setRange(0, 36500);
  keepDaysBox_->setSpecialValueText(QStringLiteral("all"));
  keepDaysBox_->setSuffix(QStringLiteral(" days"));
  form->addRow(QStringLiteral("&Keep versions for:"), keepDaysBox_);

  callsInFlightBox_ = new QSpinBox(this);
  callsInFlightBox_->setObjectName(QStringLiteral("CallsInFlightBox"));
  // Zero shows as Automatic and reaches the setup as 0.
  callsInFlightBox_->setRange(0, kQORMaxCallsInFlight);
  callsInFlightBox_->setSpecialValueText(QStringLiteral("Automatic"));
  callsInFlightBox_->setToolTip(
      QStringLiteral("How many directories a scan reads at once. Automatic chooses from how\n"
                     "long the first calls take: two on a local disk, up to 16 on a network\n"
                     "mount, where each call waits for the server."));
  form->addRow(QStringLiteral("&Calls in flight:"), callsInFlightBox_);
  layout->addLayout(form);

  verifyBox_ = new QCheckBox(QStringLiteral("Ve&rify copies (read each back from the disk)"), this);
  verifyBox_->setObjectName(QStringLiteral("VerifyBox"));
  layout->addWidget(verifyBox_);

  auto* askRow = new QHBoxLayout();
  askBox_ = new QCheckBox(QStringLiteral("&Ask before a full mirror deletes more than"), this);
  askBox_->setObjectName(QStringLiteral("AskBeforeDeletingBox"));
  // Checked before the toggled connections exist, so both spin boxes simply start enabled; an
  // unchecking by Load then disables them through those connections.
  askBox_->setChecked(true);
  askEntriesBox_ = new QSpinBox(this);
  askEntriesBox_->setObjectName(QStringLiteral("AskAboveEntriesBox"));
  askEntriesBox_->setRange(0, 999'999'999);
  askEntriesBox_->setGroupSeparatorShown(true);
  askEntriesBox_->setSuffix(QStringLiteral(" entries"));
  askEntriesBox_->setValue(kDefaultAskEntries);
  askPercentBox_ = new QSpinBox(this);
  askPercentBox_->setObjectName(QStringLiteral("AskAbovePercentBox"));
  askPercentBox_->setRange(0, 100);
  askPercentBox_->setSuffix(QStringLiteral("% of the mirror"));
  askPercentBox_->setValue(kDefaultAskPercent);
  askRow->addWidget(askBox_);
  askRow->addWidget(askEntriesBox_);
  askRow->addWidget(new QLabel(QStringLiteral("or"), this));
  askRow->addWidget(askPercentBox_);
  layout->addLayout(askRow);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // Wired only after every control exists: adding the first item moved the index from -1 to 0, and
  // ShowPlaceControls would have touched controls not yet made. The call below sets them for that
  // first item, delete.
  connect(placeBox_, &QComboBox::currentIndexChanged, this,
          &QORJobOptionsDialog::ShowPlaceControls);
  connect(askBox_, &QCheckBox::toggled, askEntriesBox_, &QWidget::setEnabled);
  connect(askBox_, &QCheckBox::toggled, askPercentBox_, &QWidget::setEnabled);
  ShowPlaceControls();
}

// Enables the versions folder, its Browse button and the keep days only for the versions place;
// disabled, they keep their text, and Save stores it anyway. The button is found by object name
// because no member holds it.
void QORJobOptionsDialog::ShowPlaceControls() {
  const bool versions = kPlaces[placeBox_->currentIndex()].Place == EntriesToVersions;
  versionsFolderEdit_->setEnabled(versions);
  keepDaysBox_->setEnabled(versions);
  findChild<QPushButton*>(QStringLiteral("VersionsFolderBrowse"))->setEnabled(versions);
}

void QORJobOptionsDialog::ChooseVersionsFolder() {
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Versions Folder"),
                                                           versionsFolderEdit_->text());
  // An empty result means the chooser was cancelled, so the typed folder stays.
  if (!folder.isEmpty()) versionsFolderEdit_->setText(folder);
}

// Resets Keep and AskBeforeDeleting to their defaults before filling them, so an unchosen place or
// an unchecked question carries nothing over from an earlier setup.
void QORJobOptionsDialog::ApplyTo(QORJobSetup& setup) const {
  setup.Exclusions = QORPatternsFromBoxText(exclusionsBox_->toPlainText());
  const QORSetAsidePlace place = kPlaces[placeBox_->currentIndex()].Place;
  setup.Keep = QORKeepOptions{};
  setup.Keep.Place = place;
  if (place == EntriesToVersions) {
    // Only here is the folder trimmed; Save stores the text as typed.
    setup.Keep.VersionsFolder = versionsFolderEdit_->text().trimmed().toStdU16String();
    // The spin box's 0, shown as all, becomes -1; 30 stays 30.
    setup.Keep.KeepDays = keepDaysBox_->value() == 0 ? -1 : keepDaysBox_->value();
  }
  setup.Verify = verifyBox_->isChecked();
  setup.AskBeforeDeleting = QORDeletionQuestion{};
  if (askBox_->isChecked()) {
    setup.AskBeforeDeleting.Entries = static_cast<std::uint64_t>(askEntriesBox_->value());
    setup.AskBeforeDeleting.Percent = static_cast<std::uint32_t>(askPercentBox_->value());
  }
  setup.CallsInFlight = callsInFlightBox_->value();
}

// Missing keys fall back to the constructor's defaults; an unknown place value leaves the box at
// its current item. Setters that change a value fire the same signals a user's change would, so
// the enabled states follow.
void QORJobOptionsDialog::Load(QSettings& settings) {
  exclusionsBox_->setPlainText(settings.value(kExclusionsKey).toString());
  const QString place = settings.value(kPlaceKey).toString();
  for (int k = 0; k < static_cast<int>(std::size(kPlaces)); ++k) {
    if (place == QLatin1String(kPlaces[k].Value)) placeBox_->setCurrentIndex(k);
  }
  versionsFolderEdit_->setText(settings.value(kVersionsFolderKey).toString());
  keepDaysBox_->setValue(settings.value(kKeepDaysKey, 0).toInt());
  verifyBox_->setChecked(settings.value(kVerifyKey, false).toBool());
  askBox_->setChecked(settings.value(kAskKey, true).toBool());
  askEntriesBox_->setValue(settings.value(kAskEntriesKey, kDefaultAskEntries).toInt());
  askPercentBox_->setValue(settings.value(kAskPercentKey, kDefaultAskPercent).toInt());
  callsInFlightBox_->setValue(settings.value(kCallsInFlightKey, 0).toInt());
}

// Stores the place by its Value string, not its index or caption, and every other control as
// shown, disabled ones included.
void QORJobOptionsDialog::Save(QSettings& settings) const {
  settings.setValue(kExclusionsKey, exclusionsBox_->toPlainText());
  settings.setValue(kPlaceKey, QLatin1String(kPlaces[placeBox_->currentIndex()].Value));
  settings.setValue(kVersionsFolderKey, versionsFolderEdit_->text());
  settings.setValue(kKeepDaysKey, keepDaysBox_->value());
  settings.setValue(kVerifyKey, verifyBox_->isChecked());
  settings.setValue(kAskKey, askBox_->isChecked());
  settings.setValue(kAskEntriesKey, askEntriesBox_->value());
  settings.setValue(kAskPercentKey, askPercentBox_->value());
  settings.setValue(kCallsInFlightKey, callsInFlightBox_->value());
}
