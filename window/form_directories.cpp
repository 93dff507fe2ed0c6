// The directories of a job: the DOS time option from the drives of the two
// panes, the options the controls show, and the checks every job passes
// before its request is sent.
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QMessageBox>

#include "control/drive_kind.h"
#include "window/directory_pane.h"
#include "window/dos_time_tip.h"
#include "window/job_options_dialog.h"
#include "window/qstring_conversion.h"
#include "window/zb_mirror.h"

void TZB_Mirror::DetectDosTimeFormat() {
  const std::u16string master = masterPane_->Path();
  const std::u16string mirror = mirrorPane_->Path();
  const std::int32_t masterKind = QORDriveKind(master);
  const std::int32_t mirrorKind = QORDriveKind(mirror);
  const std::optional<bool> dosTime = QORDosTimeForDriveKinds(masterKind, mirrorKind);
  if (!dosTime) return;
  dosTimeBox_->setChecked(*dosTime);
  dosTimeBox_->setToolTip(
      QORDosTimeTip(masterKind, QORToQString(master), mirrorKind, QORToQString(mirror)));
}

void TZB_Mirror::RevealHomeFolder() {
  const QModelIndex home = folderModel_->index(QDir::homePath());
  masterPane_->Reveal(home);
  mirrorPane_->Reveal(home);
}

QORJobSetup TZB_Mirror::CurrentSetup() const {
  QORJobSetup setup{
      .CompareType = compareTypeButtons_->checkedId(),
      .DoNotModifyRoot = rootGuardBox_->isChecked(),
      .CaseSensitive = caseSensitiveBox_->isChecked(),
      .DosTime = dosTimeBox_->isChecked(),
      // Asked for when the check finds the master empty (CheckDirectories).
      .AllowEmptyMaster = false,
      .Exclusions = {},
      .MaxDelete = {},
      .Keep = {},
      .Verify = false,
      .AskBeforeDeleting = {},
      .CallsInFlight = 0,
  };
  jobOptionsDialog_->ApplyTo(setup);
  return setup;
}

bool TZB_Mirror::ConfirmEmptyMaster() {
  QMessageBox question(QMessageBox::Warning, windowTitle(),
                       QStringLiteral("The master directory is empty: the mirror would be "
                                      "emptied. Mirror anyway?"),
                       QMessageBox::Yes | QMessageBox::No, this);
  question.setObjectName(QStringLiteral("EmptyMasterQuestion"));
  // An empty master is far more often a disk that did not mount than a wish
  // to empty the backup: Enter keeps the mirror.
  question.setDefaultButton(QMessageBox::No);
  question.setEscapeButton(QMessageBox::No);
  return question.exec() == QMessageBox::Yes;
}

std::optional<QORJobRefusal> TZB_Mirror::CheckDirectories(JobType job) {
  QORJobSetup setup = CurrentSetup();
  QORJobCheck check = QORCheckJob(job, masterPane_->Path(), mirrorPane_->Path(), setup);
  if (check.Refusal && check.Refusal->Reason == QORRefusalReason::EmptyMaster &&
      ConfirmEmptyMaster()) {
    setup.AllowEmptyMaster = true;
    check = QORCheckJob(job, masterPane_->Path(), mirrorPane_->Path(), setup);
  }
  if (check.Refusal) {
    // A directory that is not there goes without a word: the boxes show it.
    const QORRefusalReason reason = check.Refusal->Reason;
    if (reason != QORRefusalReason::DirectoryNotGiven &&
        reason != QORRefusalReason::DirectoryMissing) {
      AddLogLine(check.Refusal->Line, LogGreen);
    }
    // The status line no longer speaks of the last job as if it had just run.
    ShowStatusText(QORToQString(check.Refusal->Line), true,
                   {QORToQString(masterPane_->Path()), QORToQString(mirrorPane_->Path())});
    return check.Refusal;
  }
  masterPath_ = std::move(check.Roots.Master);
  mirrorPath_ = std::move(check.Roots.Mirror);
  masterPane_->AddToHistory(masterPath_);
  mirrorPane_->AddToHistory(mirrorPath_);
  return std::nullopt;
}
