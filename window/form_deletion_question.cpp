// The question before a full mirror deletes many entries: the worker waits
// after its scans while the window asks, and the answer goes to the
// controller. The box is window-modal and never blocks the report loop.
#include <QMessageBox>
#include <QPushButton>

#include "control/figures_text.h"
#include "window/qstring_conversion.h"
#include "window/zb_mirror.h"

void TZB_Mirror::DeletionQuestionAsked(std::uint64_t entries, std::uint64_t bytes,
                                       std::uint64_t mirrorEntries) {
  CloseDeletionQuestion();
  auto* box = new QMessageBox(
      QMessageBox::Warning, QStringLiteral("Mirror (full)"),
      QStringLiteral("The full mirror would delete %1 of the %2 entries "
                     "of the mirror directory (%3 in files).\n\n"
                     "Delete them?")
          .arg(QString::fromStdString(QORCountText(static_cast<std::int64_t>(entries))),
               QString::fromStdString(QORCountText(static_cast<std::int64_t>(mirrorEntries))),
               QString::fromStdString(QORByteSizeText(bytes))),
      QMessageBox::Yes | QMessageBox::No, this);
  box->setObjectName(QStringLiteral("DeletionQuestion"));
  box->setInformativeText(QStringLiteral("No leaves the master and the mirror as they are."));
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  connect(box, &QMessageBox::finished, this, [this, box](int) {
    controller_.AnswerDeletionQuestion(box->clickedButton() == box->button(QMessageBox::Yes));
  });
  deletionQuestion_ = box;
  box->open();
}

void TZB_Mirror::CloseDeletionQuestion() {
  if (deletionQuestion_ == nullptr) return;
  deletionQuestion_->disconnect(this);
  deletionQuestion_->close();
  deletionQuestion_ = nullptr;
}
