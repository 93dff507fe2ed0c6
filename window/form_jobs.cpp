// The job buttons, Cancel, the compare type, and the enabled state of the
// window, which follows only the worker's reports.
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "engine/protocol.h"
#include "engine/worker.h"
#include "window/caption_label.h"
#include "window/folder_tree.h"
#include "window/qstring_conversion.h"
#include "window/zb_mirror.h"

void TZB_Mirror::ConnectJobButtons() {
  const auto onClick = [this](QPushButton* button, void (TZB_Mirror::*handler)()) {
    connect(button, &QPushButton::clicked, this, [this, button, handler] {
      JobStarter = button;
      (this->*handler)();
      JobStarter = nullptr;
    });
  };
  onClick(ButtonMirrorFull, &TZB_Mirror::ButtonMirrorFullClick);
  onClick(ButtonMirrorAppend, &TZB_Mirror::ButtonMirrorAppendClick);
  onClick(ButtonCompare, &TZB_Mirror::ButtonCompareClick);
  onClick(ButtonSubstract, &TZB_Mirror::ButtonSubstractClick);
  onClick(ButtonCompareFull, &TZB_Mirror::ButtonCompareFullClick);
  onClick(ButtonCompareAppend, &TZB_Mirror::ButtonCompareAppendClick);
  onClick(ButtonReset, &TZB_Mirror::ButtonResetClick);
  onClick(ButtonCancel, &TZB_Mirror::ButtonCancelClick);
  connect(RadioGroup1Items, &QButtonGroup::idClicked, this, [this] { RadioGroup1Click(); });
}

void TZB_Mirror::ButtonMirrorFullClick() { SendCheckedJob(JobMirrorFull); }
void TZB_Mirror::ButtonMirrorAppendClick() { SendCheckedJob(JobMirrorAppend); }
void TZB_Mirror::ButtonCompareClick() { SendCheckedJob(JobCompare); }
void TZB_Mirror::ButtonSubstractClick() { SendCheckedJob(JobSubtract); }
void TZB_Mirror::ButtonCompareFullClick() { SendCheckedJob(JobAfterCompareFull); }
void TZB_Mirror::ButtonCompareAppendClick() { SendCheckedJob(JobAfterCompareAppend); }

void TZB_Mirror::ButtonResetClick() {
  if (CheckDirectories()) return;
  SendResetRequest(Requests);
}

void TZB_Mirror::ButtonCancelClick() { Worker->CancelRequested.store(1); }

void TZB_Mirror::SendCheckedJob(std::int32_t jobType) {
  if (CheckDirectories()) return;
  SendJob(jobType);
}

void TZB_Mirror::SendJob(std::int32_t jobType) {
  const QORJobRequest request{
      .MasterDir = MasterPath,
      .MirrorDir = MirrorPath,
      .CompareType = RadioGroup1Items->checkedId(),
      .CaseSensitive = CheckBox2->isChecked(),
      .DosTime = CheckBox3->isChecked(),
  };
  SendJobRequest(Requests, static_cast<JobType>(jobType), request);
  StatusLine.Queue(QORJobStart{.Type = jobType,
                               .Master = QORToQString(MasterPath),
                               .Mirror = QORToQString(MirrorPath),
                               .Starter = JobStarter});
}

void TZB_Mirror::RadioGroup1Click() {
  const int compareType = RadioGroup1Items->checkedId();
  // The options stay grey while a job runs, whatever the compare type.
  CheckBox3->setEnabled(!JobRunning &&
                        (compareType == CompareSizeTime || compareType == CompareSizeTimeBinary));
}

void TZB_Mirror::UpdateWindowState() {
  Worker->CancelRequested.store(0);
  const bool idle = !JobRunning;
  const bool held = CompareResultHeld;
  ButtonMirrorFull->setEnabled(idle);
  ButtonMirrorAppend->setEnabled(idle);
  ButtonCompare->setEnabled(idle);
  ButtonSubstract->setEnabled(idle && held);
  ButtonReset->setEnabled(idle && held);
  ButtonCompareFull->setEnabled(idle && held);
  ButtonCompareAppend->setEnabled(idle && held);
  ButtonClear->setEnabled(idle);
  ButtonSave->setEnabled(idle);
  ButtonCancel->setEnabled(JobRunning);
  CheckBox1->setEnabled(idle);
  Label3->setEnabled(idle);
  CheckBox2->setEnabled(idle);
  CheckBox3->setEnabled(idle);
  JamShellTreeLeft->setEnabled(idle);
  JamShellTreeRight->setEnabled(idle);
  if (idle) {
    JamShellTreeLeft->viewport()->update();
    JamShellTreeRight->viewport()->update();
  }
  Label2->SetCaption(held ? QStringLiteral("M&irror Directory / Second Mirror Directory")
                          : QStringLiteral("M&irror Directory"));
}
