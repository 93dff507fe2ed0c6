// Start-up and shutdown of the main window, its message dispatch and the
// application events it installs.
#include <QApplication>
#include <QCloseEvent>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <cstdlib>
#include <optional>

#include "cli/exit_codes.h"
#include "control/internal_error.h"
#include "platform/stop_signals.h"
#include "window/application.h"
#include "window/directory_pane.h"
#include "window/folder_icons.h"
#include "window/folder_tree.h"
#include "window/form_geometry.h"
#include "window/log_model.h"
#include "window/qstring_conversion.h"
#include "window/zb_mirror.h"

namespace {

QORApplication* Application() {
  return dynamic_cast<QORApplication*>(QCoreApplication::instance());
}

}  // namespace

TZB_Mirror::TZB_Mirror(TZB_MirrorStartup startup) : startup_(std::move(startup)) {
  BuildLayout();
  logModel_ = std::make_unique<QORLogModel>(controller_.Log());
  logView_->setModel(logModel_.get());
  lastPumpTime_ = std::chrono::steady_clock::now();
  pumpNow_ = lastPumpTime_;
  panesPanel_->installEventFilter(this);
  logView_->installEventFilter(this);
  for (QORDirectoryPane* pane : {masterPane_, mirrorPane_}) {
    pane->SetDirectoryChanged([this] { DetectDosTimeFormat(); });
  }
  ConnectJobButtons();
  ConnectLogButtons();
  controller_.AddListener(*this);
  FormCreate();
}

TZB_Mirror::~TZB_Mirror() {
  FormDestroy();
  if (QORApplication* app = Application()) app->SetExceptionEvent(nullptr);
  // Its listing thread asks the icons for every folder: it goes first.
  delete folderModel_;
}

void TZB_Mirror::FormCreate() {
  reportLoopActive_ = true;
  widestLogText_ = kQORWidestLogTextAtStart;

  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) ApplicationActivate();
          });
  if (QORApplication* app = Application()) {
    app->SetExceptionEvent([this](const QObject* sender, std::u16string_view message) {
      ApplicationException(sender, message);
    });
  }
  // Qt widgets are always double-buffered.

  LoadSettings();

  FitMinimumSize();
  resize(minimumSize());
  if (const QScreen* desktop = screen()) {
    move(desktop->availableGeometry().center() - rect().center());
  }
  RestoreWindowState();
  RevealHomeFolder();

  // Qt takes ownership of the event.
  QCoreApplication::postEvent(this, new QEvent(WM_REPORT_LOOP));
}

bool TZB_Mirror::event(QEvent* event) {
  if (event->type() == WM_REPORT_LOOP) {
    StartReportLoop();
    return true;
  }
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    // The controls take their new sizes first.
    QTimer::singleShot(0, this, [this] { FitMinimumSize(); });
  }
  return QMainWindow::event(event);
}

bool TZB_Mirror::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panesPanel_ && event->type() == QEvent::Resize) {
    PanelLeftRightResize();
  } else if ((watched == logView_ || watched == logView_->viewport()) &&
             event->type() == QEvent::Resize) {
    TntListView1Resize();
  } else if (watched == logView_ && event->type() == QEvent::FocusOut) {
    TntListView1Exit();
  }
  return QMainWindow::eventFilter(watched, event);
}

void TZB_Mirror::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  FormCloseQuery(canClose);
  if (canClose) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TZB_Mirror::FormCloseQuery(bool& canClose) {
  // A job sent or running is cancelled first; the window closes once its
  // last report is in, so the log holds all it did.
  if (controller_.JobPending() || controller_.JobRunning()) {
    closeRequested_ = true;
    controller_.Cancel();
    canClose = false;
    return;
  }
  closeRequested_ = false;
  reportLoopActive_ = false;
  SaveSettings();
  SaveWindowState();
  canClose = true;
}

void TZB_Mirror::FormDestroy() {
  // A private message still waiting must not start the loop now.
  reportLoopActive_ = false;
  QCoreApplication::removePostedEvents(this, WM_REPORT_LOOP);
  // The worker finishes the job it runs; requests still queued are not started.
  controller_.StopWorker([] { QCoreApplication::processEvents(); });
}

void TZB_Mirror::ServeCloseRequest() {
  if (!closeRequested_) return;
  if (controller_.JobPending() || controller_.JobRunning()) {
    // Again on every pass: a cancel before the job's first reports is dropped with them.
    controller_.Cancel();
    return;
  }
  close();
}

void TZB_Mirror::ServeStopSignals() {
  if (!QORStopRequested()) return;
  if (controller_.JobRunning()) {
    // Again on every pass: the job's first reports clear the request.
    controller_.Cancel();
    return;
  }
  close();
}

void TZB_Mirror::ApplicationActivate() {
  // The folder model follows changes of the folders it lists by itself; the
  // enabled trees repaint what it has read.
  for (const QORDirectoryPane* pane : {masterPane_, mirrorPane_}) {
    if (pane->Tree().isEnabled()) pane->Tree().viewport()->update();
  }
}

void TZB_Mirror::ApplicationException(const QObject* sender, std::u16string_view message) {
  const std::optional<std::u16string> name =
      sender != nullptr ? std::optional(QORFromQString(sender->objectName())) : std::nullopt;
  if (QORApplication* app = Application()) app->ShowErrorBox(QORInternalErrorText(name, message));
  reportLoopActive_ = false;
  std::_Exit(kQORExitStopped);
}

void TZB_Mirror::PanelLeftRightResize() {
  const int width = QORPaneWidth(panesPanel_->width());
  const int height = panesPanel_->height();
  masterPane_->setGeometry(0, 0, width, height);
  mirrorPane_->setGeometry(panesPanel_->width() - width, 0, width, height);
}
