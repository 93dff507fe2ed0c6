// The job buttons, Cancel, the compare type, and the enabled state of the
// window, which follows only the controller's reports.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "window/caption_label.h"
#include "window/directory_pane.h"
#include "window/folder_tree.h"
#include "window/qstring_conversion.h"
#include "window/zb_mirror.h"

void TZB_Mirror::ConnectJobButtons() {
  // Wraps a handler so that jobStarter_ names the pressed button only while the handler runs.
  // SendCheckedJob passes it on as the job's Starter, and any other caller of a handler finds it
  // null.
  const auto onClick = [this](QPushButton* button, void (TZB_Mirror::*handler)()) {
    connect(button, &QPushButton::clicked, this, [this, button, handler] {
      jobStarter_ = button;
      (this->*handler)();
      jobStarter_ = nullptr;
    });
  };
  onClick(mirrorFullButton_, &TZB_Mirror::ButtonMirrorFullClick);
  onClick(mirrorAppendButton_, &TZB_Mirror::ButtonMirrorAppendClick);
  onClick(compareButton_, &TZB_Mirror::ButtonCompareClick);
  onClick(subtractButton_, &TZB_Mirror::ButtonSubstractClick);
  onClick(afterCompareFullButton_, &TZB_Mirror::ButtonCompareFullClick);
  onClick(afterCompareAppendButton_, &TZB_Mirror::ButtonCompareAppendClick);
  onClick(resetButton_, &TZB_Mirror::ButtonResetClick);
  onClick(cancelButton_, &TZB_Mirror::ButtonCancelClick);
  // idClicked comes from clicks, not from setChecked, so the default checked in BuildOptionsPanel
  // does not run RadioGroup1Click.
  connect(compareTypeButtons_, &QButtonGroup::idClicked, this, [this] { RadioGroup1Click(); });
  connect(swapButton_, &QPushButton::clicked, this, [this] { ButtonSwapClick(); });
}

void TZB_Mirror::ButtonMirrorFullClick() { SendCheckedJob(JobMirrorFull); }
void TZB_Mirror::ButtonMirrorAppendClick() { SendCheckedJob(JobMirrorAppend); }
void TZB_Mirror::ButtonCompareClick() { SendCheckedJob(JobCompare); }
void TZB_Mirror::ButtonSubstractClick() { SendCheckedJob(JobSubtract); }
void TZB_Mirror::ButtonCompareFullClick() { SendCheckedJob(JobAfterCompareFull); }
void TZB_Mirror::ButtonCompareAppendClick() { SendCheckedJob(JobAfterCompareAppend); }

void TZB_Mirror::ButtonResetClick() {
  // A refusal, a non-empty optional from CheckDirectories, ends the click; only a clean check
  // sends the reset.
  if (CheckDirectories(JobReset)) return;
  controller_.SendReset();
}

void TZB_Mirror::ButtonCancelClick() { controller_.Cancel(); }

void TZB_Mirror::ButtonSwapClick() {
  if (controller_.JobPending()) return;  // the job runs on the directories it was sent
  // Only the texts of the two history boxes change hands; masterPath_ and mirrorPath_ follow at
  // the next CheckDirectories.
  const QString master = masterPane_->HistoryBox().currentText();
  const QString mirror = mirrorPane_->HistoryBox().currentText();
  masterPane_->SetDirectory(mirror);
  mirrorPane_->SetDirectory(master);
}

void TZB_Mirror::SendCheckedJob(JobType job) {
  // CheckDirectories sets masterPath_ and mirrorPath_ on success, so the request and the status
  // entry are built from the roots it returned, and the setup is read once more from the controls.
  if (CheckDirectories(job)) return;
  controller_.SendJob(
      job, QORRequestFor({.Master = masterPath_, .Mirror = mirrorPath_}, CurrentSetup()));
  statusLine_.Queue(QORJobStart{.Type = job,
                                .Master = QORToQString(masterPath_),
                                .Mirror = QORToQString(mirrorPath_),
                                .Starter = jobStarter_});
}

void TZB_Mirror::RadioGroup1Click() {
  // Only CompareSizeTime and CompareSizeTimeBinary make the DOS time box usable; the other two
  // types grey it.
  const int compareType = compareTypeButtons_->checkedId();
  // The options stay grey while a job runs, whatever the compare type.
  dosTimeBox_->setEnabled(!controller_.JobRunning() &&
                          (compareType == CompareSizeTime || compareType == CompareSizeTimeBinary));
}

void TZB_Mirror::UpdateWindowState() {
  // idle means no job runs, and held means the controller keeps a compare result. The buttons that
  // work on that result need both, and Cancel is enabled only when not idle.
  const bool idle = !controller_.JobRunning();
  const bool held = controller_.CompareHeld();
  mirrorFullButton_->setEnabled(idle);
  mirrorAppendButton_->setEnabled(idle);
  compareButton_->setEnabled(idle);
  subtractButton_->setEnabled(idle && held);
  resetButton_->setEnabled(idle && held);
  afterCompareFullButton_->setEnabled(idle && held);
  afterCompareAppendButton_->setEnabled(idle && held);
  clearLogButton_->setEnabled(idle);
  saveLogButton_->setEnabled(idle);
  cancelButton_->setEnabled(!idle);
  swapButton_->setEnabled(idle);
  rootGuardBox_->setEnabled(idle);
  rootGuardLabel_->setEnabled(idle);
  caseSensitiveBox_->setEnabled(idle);
  dosTimeBox_->setEnabled(idle);
  for (QORDirectoryPane* pane : {masterPane_, mirrorPane_}) {
    pane->Tree().setEnabled(idle);
    if (idle) pane->Tree().viewport()->update();
  }
  // While a compare is held, the mirror box also takes the second mirror directory for Subtract,
  // so the caption names both; the &i mnemonic stays in either caption.
  mirrorPane_->Caption().SetCaption(
      held ? QStringLiteral("M&irror Directory / Second Mirror Directory")
           : QStringLiteral("M&irror Directory"));
}
