// The status line under the log and the texts of the two bars: what a job
// runs on, what it did, how far its copying has come.
#include <QAbstractButton>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTreeView>

#include "window/directory_pane.h"
#include "window/elided_label.h"
#include "window/zb_mirror.h"

void TZB_Mirror::JobStarted() {
  statusLine_.Begin(std::chrono::steady_clock::now());
  for (QORDirectoryPane* pane : {masterPane_, mirrorPane_}) pane->CloseCompletion();
  // The buttons, options and trees go grey now; the focus waits in the log
  // rather than move on to a directory box and select its text.
  QWidget* const focus = focusWidget();
  const bool goesGrey = (qobject_cast<QAbstractButton*>(focus) != nullptr &&
                         qobject_cast<QRadioButton*>(focus) == nullptr &&
                         focus != static_cast<QWidget*>(cancelButton_)) ||
                        qobject_cast<QTreeView*>(focus) != nullptr;
  if (goesGrey) logView_->setFocus(Qt::OtherFocusReason);
  for (QProgressBar* bar : {overallBar_, itemBar_}) {
    bar->setFormat(QStringLiteral("%p%"));
    bar->setTextVisible(true);
  }
  ShowStatus();
}

void TZB_Mirror::JobEnded() {
  statusLine_.End(std::chrono::steady_clock::now());
  for (QProgressBar* bar : {overallBar_, itemBar_}) bar->setTextVisible(false);
  ShowStatus();
  // The focus goes back to the button that started the job, unless the user
  // has moved it to a control of its own choosing meanwhile.
  auto* const starter = qobject_cast<QWidget*>(statusLine_.Current().Starter.data());
  QWidget* const focus = focusWidget();
  if (starter != nullptr && starter->isEnabled() &&
      (focus == nullptr || focus == logView_ || !focus->isEnabled())) {
    starter->setFocus(Qt::OtherFocusReason);
  }
}

void TZB_Mirror::NoteJobProgress() {
  // While a job runs, the bar's text follows once per event turn rather than
  // per report; the lines of an ending, after the job, show at once.
  if (controller_.JobRunning()) {
    jobProgressChanged_ = true;
  } else {
    ShowJobProgress();
  }
}

void TZB_Mirror::RefreshJobProgress() {
  if (!jobProgressChanged_) return;
  jobProgressChanged_ = false;
  MovePendingBars();
  ShowJobProgress();
}

void TZB_Mirror::ShowJobProgress() {
  // The lines of a cancelled or failed job's ending come after its end.
  if (!controller_.JobRunning()) return ShowStatus();
  const QString format =
      statusLine_.OverallBarFormat(controller_.Tally(), std::chrono::steady_clock::now());
  // Painted with the window's next turn, like the bar's position.
  if (format != overallBar_->format()) overallBar_->setFormat(format);
}

void TZB_Mirror::ShowStatus() {
  ShowStatusText(statusLine_.Text(controller_.Tally(), controller_.Ending()),
                 statusLine_.Failed(controller_.Tally(), controller_.Ending()),
                 statusLine_.Folders());
}

void TZB_Mirror::ShowStatusText(const QString& text, bool failed, const QStringList& folders) {
  QPalette palette = statusLabel_->palette();
  palette.setColor(QPalette::WindowText,
                   failed ? QColor(0xC0, 0, 0) : this->palette().color(QPalette::WindowText));
  statusLabel_->setPalette(palette);
  statusLabel_->SetText(text, folders);
}
