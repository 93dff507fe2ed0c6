// The main window of the mirror tool: a view over a job controller and a
// listener of its reports. It holds the controls, the directory panes and
// what the view itself needs between reports; the jobs, the log and the
// worker are the controller's.
//
// The window thread lives inside the report loop: FormCreate posts
// WM_REPORT_LOOP, whose handler pumps the controller's reports until the
// window closes and lets the window process its events at most every 0.05 s.
#pragma once

#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/job_checks.h"
#include "control/job_controller.h"
#include "control/job_report.h"
#include "window/status_line.h"

class QBoxLayout;
class QAction;
class QButtonGroup;
class QCheckBox;
class QFileSystemModel;
class QLabel;
class QMessageBox;
class QMenu;
class QPoint;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTableView;
class QORDirectoryPane;
class QORElidedLabel;
class QORJobOptionsDialog;
class QORFolderIcons;
class QORLogModel;

// What the program entry hands the form: where it keeps what an interactive
// run leaves behind.
struct TZB_MirrorStartup {
  std::u16string SettingsFilePath;  // the histories between interactive runs
  // The window's size, place and split between interactive runs; empty for
  // the usual place of the desktop's application settings.
  std::u16string WindowStateFilePath = {};
};

// The private message the form posts to itself to start its report loop.
inline constexpr QEvent::Type WM_REPORT_LOOP = static_cast<QEvent::Type>(37768);

// The widest log text, in pixels, assumed before the first line.
inline constexpr std::int32_t kQORWidestLogTextAtStart = 40;

class TZB_Mirror final : public QMainWindow, private QORJobListener {
 public:
  // Builds the layout and the form's state, then runs FormCreate: the
  // histories are loaded and WM_REPORT_LOOP is posted.
  explicit TZB_Mirror(TZB_MirrorStartup startup);
  // FormDestroy, then the members go in the reverse order of their declaration.
  ~TZB_Mirror() override;
  TZB_Mirror(const TZB_Mirror&) = delete;
  TZB_Mirror& operator=(const TZB_Mirror&) = delete;

  // Directory checks (form_directories.cpp). Sets the DOS time option from
  // the drives of the two directories typed or chosen.
  void DetectDosTimeFormat();
  // The checks every job passes: the refusal, said in the log unless a
  // directory is not there; none when the job may start, whose roots are then
  // kept and put at the top of the histories.
  std::optional<QORJobRefusal> CheckDirectories(JobType job);
  // Asks before a full mirror from an empty master; true to go on (default No).
  bool ConfirmEmptyMaster();
  // The options of a job as the controls show them.
  QORJobSetup CurrentSetup() const;

  // Job buttons and window states (form_jobs.cpp).
  void UpdateWindowState();

  // Report loop (form_report_pump.cpp).
  void StartReportLoop();
  void PumpReports();

  // Log view and log files (form_log.cpp).
  void AddLogLine(std::u16string_view text, std::int32_t colorIndex);
  void RefreshLogView();
  void ClearLog();
  // False when the file could not be written whole.
  bool WriteLogFile(std::u16string_view fileName) const;

 protected:
  // Routes the private message to its handler, the rest to the window.
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TZB_MirrorTestAccess;

  // Start-up and shutdown (form_startup.cpp).
  void BuildLayout();  // form_layout.cpp: the one place where controls are declared
  void BuildOptionsPanel(QWidget& panel);
  // form_job_options.cpp: the button under the options and its dialog.
  void BuildJobOptionsButton(QWidget& panel, QBoxLayout& panelLayout);
  // The options panel as wide as its captions need, and the window's minimum
  // as large as the design at this DPI and as its controls in this font need.
  void FitMinimumSize();
  void ConnectJobButtons();
  void ConnectLogButtons();
  void FormCreate();
  void FormCloseQuery(bool& canClose);
  void FormDestroy();
  void ApplicationActivate();
  void ApplicationException(const QObject* sender, std::u16string_view message);
  void PanelLeftRightResize();
  // A stop signal: cancels a running job as Cancel does, else closes the window.
  void ServeStopSignals();
  // A close asked for while a job was sent or running: cancels it until it
  // is over, then closes the window.
  void ServeCloseRequest();

  // Job buttons.
  void ButtonMirrorFullClick();
  void ButtonMirrorAppendClick();
  void ButtonCompareClick();
  void ButtonSubstractClick();
  void ButtonCompareFullClick();
  void ButtonCompareAppendClick();
  void ButtonResetClick();
  void ButtonCancelClick();
  void RadioGroup1Click();
  void SendCheckedJob(JobType job);

  // The controller's reports, as they change the window.
  void LogLineAdded(const QORLogLineReport& line) override;
  void CurrentItemChanged(std::u16string_view item) override;
  void CompareHeldChanged(bool held) override;
  void RunningChanged(bool running) override;
  void ProgressMoved(ReportType bar, double fraction) override;
  void CopyPlanned(std::uint64_t files, std::uint64_t bytes) override;
  void JobOver(const QORJobOutcome& outcome) override;
  // form_deletion_question.cpp: asks, and answers the controller; closed
  // unanswered when the job stops running first (a cancel).
  void DeletionQuestionAsked(std::uint64_t entries, std::uint64_t bytes,
                             std::uint64_t mirrorEntries) override;
  void CloseDeletionQuestion();
  // While a job runs, the bar's new position waits for the pump's turn.
  void SetBarFraction(QProgressBar& bar, double fraction);
  void MoveBar(QProgressBar& bar, int position);
  void MovePendingBars();

  // Status line and bar texts (form_status.cpp).
  void JobStarted();  // before the controls go grey
  void JobEnded();    // after they are enabled again
  void ShowJobProgress();
  // A report moved the job on: its texts follow at the next event turn.
  void NoteJobProgress();
  // The pump's turn: shows the job's progress when a report moved it.
  void RefreshJobProgress();
  void ShowStatus();
  // folders: the parts of text that are shortened first where it is too wide.
  void ShowStatusText(const QString& text, bool failed, const QStringList& folders);

  // Log view.
  void TntListView1Resize();
  // Widens the column to the widest line now in view.
  void MeasureLinesInView();
  // Measures the lines first to last into widestLogText_; true when it grew.
  bool MeasureLines(int first, int last);
  void TntListView1Exit();
  void ButtonClearClick();
  void ButtonSaveClick();
  // The rows the view shows: every line, or the error lines alone.
  int ShownLineCount() const;
  void NoteErrorLine(const QORLogLineReport& line);
  void FilterLog();
  // The path a row's line names (after its " - "); empty when none.
  QString LinePath(int row) const;
  // The desktop opens the folder that holds the row's path.
  void OpenContainingFolder(int row);
  void ShowLogMenu(const QPoint& at);
  // Exchanges the two directories; a running job keeps the button grey.
  void ButtonSwapClick();

  // What the window keeps between interactive runs (form_settings.cpp).
  void LoadSettings();
  void SaveSettings();
  void RestoreWindowState();
  void SaveWindowState();
  void RevealHomeFolder();

  // ---- Controls, created by BuildLayout; owned by their parent widgets. ----
  QWidget* panesPanel_ = nullptr;    // PanelLeftRight
  QWidget* optionsPanel_ = nullptr;  // Panel1
  QORDirectoryPane* masterPane_ = nullptr;
  QORDirectoryPane* mirrorPane_ = nullptr;
  QSplitter* splitter_ = nullptr;          // the panes over the log
  QTableView* logView_ = nullptr;          // one column, no headers: a list
  QORElidedLabel* statusLabel_ = nullptr;  // one line per job, under the log
  QORElidedLabel* currentItemLabel_ = nullptr;
  QProgressBar* itemBar_ = nullptr;     // upper
  QProgressBar* overallBar_ = nullptr;  // lower
  QButtonGroup* compareTypeButtons_ = nullptr;
  QCheckBox* rootGuardBox_ = nullptr;  // "Do not modify HDD root"
  QLabel* rootGuardLabel_ = nullptr;   // its second line, "HDD root"
  QCheckBox* caseSensitiveBox_ = nullptr;
  QCheckBox* dosTimeBox_ = nullptr;
  QPushButton* mirrorFullButton_ = nullptr;
  QPushButton* mirrorAppendButton_ = nullptr;
  QPushButton* compareButton_ = nullptr;
  QPushButton* subtractButton_ = nullptr;
  QPushButton* afterCompareFullButton_ = nullptr;
  QPushButton* afterCompareAppendButton_ = nullptr;
  QPushButton* resetButton_ = nullptr;
  QPushButton* clearLogButton_ = nullptr;
  QPushButton* saveLogButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  // "More options...": exclusions, versions, verify, the deletion question.
  QPushButton* jobOptionsButton_ = nullptr;
  QORJobOptionsDialog* jobOptionsDialog_ = nullptr;
  QPushButton* swapButton_ = nullptr;
  QCheckBox* errorsOnlyBox_ = nullptr;  // the log shows its error lines alone
  QMenu* logMenu_ = nullptr;
  QAction* openFolderAction_ = nullptr;
  QAction* copyPathAction_ = nullptr;
  QFileSystemModel* folderModel_ = nullptr;  // shared by both folder trees; goes before its icons
  std::unique_ptr<QORFolderIcons> folderIcons_;

  // ---- State of the form beyond its controls. ----
  const TZB_MirrorStartup startup_;
  QORJobController controller_;
  std::unique_ptr<QORLogModel> logModel_;  // reads the controller's log; goes before it
  std::int32_t widestLogText_ = kQORWidestLogTextAtStart;
  // The roots of the last job that passed the checks.
  std::u16string masterPath_;
  std::u16string mirrorPath_;
  std::chrono::steady_clock::time_point lastPumpTime_;
  std::chrono::steady_clock::time_point pumpNow_;
  QORStatusLine statusLine_;
  QObject* jobStarter_ = nullptr;  // the button whose click is being handled
  bool logChanged_ = false;
  bool jobProgressChanged_ = false;  // the bars and their texts are due
  // Where each bar (overall, item) goes at the next turn.
  std::optional<int> pendingOverallPosition_;
  std::optional<int> pendingItemPosition_;
  bool reportLoopActive_ = true;
  // The question before many deletions while it waits for its answer.
  QPointer<QMessageBox> deletionQuestion_;
  bool closeRequested_ = false;            // the window closes once the job is over
  std::vector<std::uint32_t> errorLines_;  // the log's red lines, in order
  int menuRow_ = -1;                       // the row the log's menu was opened on
};
