// The button under the panel's options that opens the job options beyond
// them (window/job_options_dialog.h).
#include <QBoxLayout>
#include <QPushButton>

#include "window/job_options_dialog.h"
#include "window/zb_mirror.h"

// Builds the dialog together with its button. The window owns the dialog, and CurrentSetup reads
// it through ApplyTo, so this must run before any setup is taken.
void TZB_Mirror::BuildJobOptionsButton(QWidget& panel, QBoxLayout& panelLayout) {
  jobOptionsDialog_ = new QORJobOptionsDialog(this);
  jobOptionsButton_ = new QPushButton(QStringLiteral("More &options..."), &panel);
  jobOptionsButton_->setObjectName(QStringLiteral("ButtonJobOptions"));
  jobOptionsButton_->setToolTip(
      QStringLiteral("Exclusions, earlier versions kept, verified copies, and when a full mirror "
                     "asks before it deletes."));
  jobOptionsButton_->setAutoDefault(true);
  // open returns at once, and every click reopens the one dialog made above.
  connect(jobOptionsButton_, &QPushButton::clicked, jobOptionsDialog_, &QDialog::open);
  panelLayout.addWidget(jobOptionsButton_);
}
