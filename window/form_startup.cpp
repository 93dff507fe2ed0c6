// Start-up and shutdown of the main window, its message dispatch and the
// application events it installs.
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/worker.h"
#include "platform/local_time.h"
#include "window/application.h"
#include "window/command_line.h"
#include "window/folder_tree.h"
#include "window/form_geometry.h"
#include "window/log_model.h"
#include "window/unattended_console.h"
#include "window/zb_mirror.h"

namespace {

constexpr int kDesignWidth = 640;
constexpr int kDesignHeight = 405;
constexpr auto kIdleSleep = std::chrono::milliseconds(1);

QORApplication* Application() {
  return dynamic_cast<QORApplication*>(QCoreApplication::instance());
}

}  // namespace

TZB_Mirror::TZB_Mirror(TZB_MirrorStartup startup) : Startup(std::move(startup)) {
  BuildLayout();
  LogModel = std::make_unique<QORLogModel>(LogStore);
  TntListView1->setModel(LogModel.get());
  LastPumpTime = std::chrono::steady_clock::now();
  PumpNow = LastPumpTime;
  ConnectEvents();
  FormCreate();
}

TZB_Mirror::~TZB_Mirror() {
  FormDestroy();
  if (QORApplication* app = Application()) app->SetExceptionEvent(nullptr);
}

void TZB_Mirror::FormCreate() {
  Worker.reset();
  ReportLoopActive = true;
  CommandLineMode = kQORInteractive;
  AutoLog = false;
  LeftSyncGuard = false;
  RightSyncGuard = false;
  CompareResultHeld = false;
  JobRunning = false;
  WidestLogText = kQORWidestLogTextAtStart;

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

  Worker = std::make_unique<ZB_Thread>(Requests, Reports);
  Worker->Resume();

  AutoLogFileName = QORAutoLogFileName(Startup.ExecutablePath, QORLocalTimeNow());
  ReadCommandLine();
  if (CommandLineMode == kQORInteractive) LoadSettings();

  const int dpi = logicalDpiX();
  const QSize minimum(QORScaleToDpi(kDesignWidth, dpi), QORScaleToDpi(kDesignHeight, dpi));
  setMinimumSize(minimum);
  resize(minimum);
  if (const QScreen* desktop = screen()) {
    move(desktop->availableGeometry().center() - rect().center());
  }
  if (CommandLineMode == kQORInteractive) {
    RestoreWindowState();
    RevealHomeFolder();
  }

  PostPrivateMessage(WM_REPORT_LOOP);
}

void TZB_Mirror::PostPrivateMessage(QEvent::Type message) {
  QCoreApplication::postEvent(this, new QEvent(message));  // Qt takes ownership of the event
}

void TZB_Mirror::ConnectEvents() {
  PanelLeftRight->installEventFilter(this);
  TntListView1->installEventFilter(this);
  // Only the user's choice of a folder names the pane's directory; the view
  // moving to a neighbour of a folder that vanished does not.
  connect(JamShellTreeLeft->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    if (JamShellTreeLeft->HandlingUserInput()) JamShellTreeLeftChange();
  });
  connect(JamShellTreeRight->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    if (JamShellTreeRight->HandlingUserInput()) JamShellTreeRightChange();
  });
  // Typing or picking an entry changes a combo box; setting its text does not.
  connect(TntComboBoxLeft->lineEdit(), &QLineEdit::textEdited, this,
          [this] { TntComboBoxLeftChange(); });
  connect(TntComboBoxLeft, &QComboBox::activated, this, [this] { TntComboBoxLeftChange(); });
  connect(TntComboBoxRight->lineEdit(), &QLineEdit::textEdited, this,
          [this] { TntComboBoxRightChange(); });
  connect(TntComboBoxRight, &QComboBox::activated, this, [this] { TntComboBoxRightChange(); });
  // So does taking an entry of the completion popup.
  connect(TntComboBoxLeft->completer(), qOverload<const QString&>(&QCompleter::activated), this,
          [this] { TntComboBoxLeftChange(); });
  connect(TntComboBoxRight->completer(), qOverload<const QString&>(&QCompleter::activated), this,
          [this] { TntComboBoxRightChange(); });
  ConnectJobButtons();
  ConnectLogButtons();
}

bool TZB_Mirror::event(QEvent* event) {
  if (event->type() == WM_REPORT_LOOP) {
    StartReportLoop();
    return true;
  }
  if (event->type() == WM_COMMAND_LINE_RUN) {
    RunCommandLine();
    return true;
  }
  return QMainWindow::event(event);
}

bool TZB_Mirror::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PanelLeftRight && event->type() == QEvent::Resize) {
    PanelLeftRightResize();
  } else if ((watched == TntListView1 || watched == TntListView1->viewport()) &&
             event->type() == QEvent::Resize) {
    TntListView1Resize();
  } else if (watched == TntListView1 && event->type() == QEvent::FocusOut) {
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
  if (JobRunning) {
    canClose = false;
    return;
  }
  ReportLoopActive = false;
  if (CommandLineMode == kQORInteractive) {
    SaveSettings();
    SaveWindowState();
  }
  canClose = true;
}

void TZB_Mirror::FormDestroy() {
  // A private message still waiting must not start the loop or a run now.
  ReportLoopActive = false;
  QCoreApplication::removePostedEvents(this, WM_REPORT_LOOP);
  QCoreApplication::removePostedEvents(this, WM_COMMAND_LINE_RUN);
  if (!Worker) return;

  Worker->KeepRunning.store(0);
  while (Worker->Alive.load() != 0) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(kIdleSleep);
  }
  Worker.reset();
}

void TZB_Mirror::ApplicationActivate() {
  // The folder model follows changes of the folders it lists by itself; the
  // enabled trees repaint what it has read.
  for (QTreeView* tree : {JamShellTreeLeft, JamShellTreeRight}) {
    if (tree->isEnabled()) tree->viewport()->update();
  }
}

void TZB_Mirror::ApplicationException(const QObject* sender, std::u16string_view message) {
  if (QORApplication* app = Application()) app->ShowErrorBox(QORInternalErrorText(sender, message));
  ReportLoopActive = false;
  std::_Exit(kQORExitStopped);
}

void TZB_Mirror::PanelLeftRightResize() {
  const int width = QORPaneWidth(PanelLeftRight->width());
  const int height = PanelLeftRight->height();
  PanelLeft->setGeometry(0, 0, width, height);
  PanelRight->setGeometry(PanelLeftRight->width() - width, 0, width, height);
}
