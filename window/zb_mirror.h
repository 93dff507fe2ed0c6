// The main window of the mirror tool: its controls, the state it keeps beside
// them, and the operations and event handlers of every concern of the window.
//
// The window thread lives inside the report loop: FormCreate posts
// WM_REPORT_LOOP, whose handler pumps the worker's reports until the window
// closes and lets the window process its events at most every 0.05 s.
#pragma once

#include <QEvent>
#include <QMainWindow>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/log_store.h"
#include "window/job_tally.h"
#include "window/status_line.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QTableView;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTreeView;
class QORCaptionLabel;
class QORElidedLabel;
class QORFolderTree;
class QORLogModel;
class QOROptTiny;
class QORUnattendedConsole;
class ZB_Thread;

// What the program entry hands the form.
struct TZB_MirrorStartup {
  std::vector<std::u16string> Parameters;  // the command line without the program's name
  std::u16string ExecutablePath;           // the automatic log is written beside it
  std::u16string SettingsFilePath;         // keeps the histories between interactive runs
  // Keeps the window's size, place and split between interactive runs; empty
  // for the usual place of the desktop's application settings.
  std::u16string WindowStateFilePath = {};
};

// Private messages the form posts to itself.
inline constexpr QEvent::Type WM_REPORT_LOOP = static_cast<QEvent::Type>(37768);
inline constexpr QEvent::Type WM_COMMAND_LINE_RUN = static_cast<QEvent::Type>(37769);

// The widest log text, in pixels, assumed before the first line.
inline constexpr std::int32_t kQORWidestLogTextAtStart = 40;

class TZB_Mirror final : public QMainWindow {
 public:
  // Builds the layout and the form's state, then runs FormCreate: the worker
  // is started and WM_REPORT_LOOP is posted.
  explicit TZB_Mirror(TZB_MirrorStartup startup);
  // FormDestroy, then the members go in the reverse order of their declaration.
  ~TZB_Mirror() override;
  TZB_Mirror(const TZB_Mirror&) = delete;
  TZB_Mirror& operator=(const TZB_Mirror&) = delete;

  // Directory choice and checks (form_directories.cpp).
  static std::u16string DriveRoot(std::u16string_view path);
  static std::int32_t DriveKind(std::u16string_view path);
  std::u16string SelectedFolderPath(const QTreeView& tree) const;
  bool SelectFolderInTree(QORFolderTree& tree, std::u16string_view path);
  void DetectDosTimeFormat();
  // True means refused: the job must not start.
  bool CheckDirectories();
  void AddToHistory(QComboBox& combo, std::u16string_view path);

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

  // Command line and unattended run (form_command_line.cpp).
  void RunCommandLine();
  // The process's exit code, once the window has closed: what the unattended
  // run ended with; 0 for the window.
  int ExitCode() const;

 protected:
  // Routes the two private messages to their handlers, the rest to the window.
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TZB_MirrorTestAccess;

  // Start-up and shutdown (form_startup.cpp).
  void BuildLayout();  // form_layout.cpp: the one place where controls are declared
  void ConnectEvents();
  void ConnectJobButtons();
  void ConnectLogButtons();
  void FormCreate();
  void FormCloseQuery(bool& canClose);
  void FormDestroy();
  void PostPrivateMessage(QEvent::Type message);
  void ApplicationActivate();
  void ApplicationException(const QObject* sender, std::u16string_view message);
  void PanelLeftRightResize();

  // Directory panes: each side's tree and combo box kept in step under its guard.
  void JamShellTreeLeftChange();
  void JamShellTreeRightChange();
  void TntComboBoxLeftChange();
  void TntComboBoxRightChange();
  void TreeToCombo(QTreeView& tree, QComboBox& combo, bool& guard);
  void ComboToTree(QComboBox& combo, QORFolderTree& tree, bool& guard);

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
  void SendCheckedJob(std::int32_t jobType);
  // The request of a job with the checked paths and the options of the window.
  void SendJob(std::int32_t jobType);

  // Report pump: one report applied to the window.
  void ApplyReport(std::int32_t type, const std::uint8_t* payload, std::int32_t length);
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
  void ShowStatusText(const QString& text, bool failed);

  // Log view.
  void TntListView1Resize();
  // Widens the column to the widest line now in view.
  void MeasureLinesInView();
  // Measures the lines first to last into WidestLogText; true when it grew.
  bool MeasureLines(int first, int last);
  void TntListView1Exit();
  void ButtonClearClick();
  void ButtonSaveClick();

  // Command line and settings.
  void ReadCommandLine();
  // A stop signal: cancels the job, then ends the run or closes the window.
  void ServeStopSignals();
  // One applied report, followed by an unattended run; ends it after the job.
  void FollowUnattendedRun(std::int32_t type, const QOROptTiny& record);
  void FinishUnattendedRun();
  void LoadSettings();
  void SaveSettings();
  void RestoreWindowState();
  void SaveWindowState();
  void RevealHomeFolder();

  // ---- Controls, created by BuildLayout; owned by their parent widgets. ----
  QWidget* Panel1 = nullptr;
  QGroupBox* RadioGroup1 = nullptr;
  QButtonGroup* RadioGroup1Items = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QLabel* Label3 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QPushButton* ButtonMirrorFull = nullptr;
  QPushButton* ButtonMirrorAppend = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QPushButton* ButtonCompare = nullptr;
  QPushButton* ButtonSubstract = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QPushButton* ButtonCompareFull = nullptr;
  QPushButton* ButtonCompareAppend = nullptr;
  QPushButton* ButtonReset = nullptr;
  QPushButton* ButtonClear = nullptr;
  QPushButton* ButtonSave = nullptr;
  QPushButton* ButtonCancel = nullptr;
  QWidget* Panel2 = nullptr;
  QWidget* PanelLeftRight = nullptr;
  QWidget* PanelLeft = nullptr;
  QWidget* PanelLeftSmall = nullptr;
  QORCaptionLabel* Label1 = nullptr;
  QComboBox* TntComboBoxLeft = nullptr;
  QORFolderTree* JamShellTreeLeft = nullptr;
  QWidget* PanelRight = nullptr;
  QWidget* PanelRightSmall = nullptr;
  QORCaptionLabel* Label2 = nullptr;
  QComboBox* TntComboBoxRight = nullptr;
  QORFolderTree* JamShellTreeRight = nullptr;
  QSplitter* Splitter1 = nullptr;
  QWidget* Panel4 = nullptr;
  QWidget* Panel3 = nullptr;
  QTableView* TntListView1 = nullptr;     // one column, no headers: a list
  QORElidedLabel* LabelStatus = nullptr;  // one line per job, under the log
  QWidget* Panel5 = nullptr;
  QORElidedLabel* TntLabelFileName = nullptr;
  QProgressBar* ProgressBar2 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QFileSystemModel* FolderModel = nullptr;  // shared by both folder trees

  // ---- State of the form beyond its controls. ----
  const TZB_MirrorStartup Startup;
  std::unique_ptr<ZB_Thread> Worker;
  QORChannel Requests;
  QORChannel Reports;
  QORListItems LogStore;
  std::unique_ptr<QORLogModel> LogModel;  // reads LogStore; goes before it
  std::int32_t WidestLogText = kQORWidestLogTextAtStart;
  std::u16string AutoLogFileName;
  std::u16string MasterPath;
  std::u16string MirrorPath;
  std::chrono::steady_clock::time_point LastPumpTime;
  std::chrono::steady_clock::time_point PumpNow;
  QORJobTally JobTally;                           // what the running (or last) job did
  std::unique_ptr<QORUnattendedConsole> Console;  // an unattended run's standard error
  QORStatusLine StatusLine;
  QObject* JobStarter = nullptr;  // the button whose click is being handled
  std::int32_t CommandLineMode = 0;
  bool JobRunning = false;
  bool CompareResultHeld = false;
  bool LeftSyncGuard = false;
  bool RightSyncGuard = false;
  bool LogChanged = false;
  bool JobProgressChanged = false;  // the bars and their texts are due
  // Where each bar (overall, item) goes at the next turn.
  std::optional<int> PendingOverallPosition;
  std::optional<int> PendingItemPosition;
  bool ReportLoopActive = true;
  bool AutoLog = false;
};
