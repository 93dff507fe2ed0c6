// The command line of an unattended run: read at start-up, run through the
// private message once the report loop is going, followed to its end, which
// writes the log and closes the window; and the stop signals, which cancel a
// job as the Cancel button does.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QRadioButton>

#include "core/tagged_record.h"
#include "engine/protocol.h"
#include "engine/worker.h"
#include "fs/dir_relation.h"
#include "fs/file_ops.h"
#include "window/command_line.h"
#include "window/dos_time_rule.h"
#include "window/empty_master.h"
#include "window/log_location.h"
#include "window/qstring_conversion.h"
#include "window/stop_signals.h"
#include "window/unattended_console.h"
#include "window/zb_mirror.h"

namespace {

constexpr std::u16string_view kHddRootRefusal = u"Attempt to modify HDD root";

// A refusal line of the directory check as the caller reads it on standard
// error: with the directories it is about, and how to allow what was refused.
std::u16string RefusalForCaller(std::u16string_view line, std::u16string_view master,
                                std::u16string_view mirror) {
  std::u16string text(line);
  if (line == kHddRootRefusal) {
    text += u" - ";
    text += mirror;
    text += u" is the root of a file system; /ROOT=FALSE allows it";
  } else if (line.find(u" - ") == std::u16string_view::npos) {
    text += u" - ";
    text += master;
    text += u" and ";
    text += mirror;
  }
  return text;
}

// Why the check refused without a line of its own: a directory that is not there.
std::u16string MissingDirectoryLine(std::u16string_view master, std::u16string_view mirror) {
  if (master.empty()) return u"Master directory is not given";
  if (mirror.empty()) return u"Mirror directory is not given";
  if (!QORDirExists(master)) return u"Master directory does not exist - " + std::u16string(master);
  return u"Mirror directory does not exist - " + std::u16string(mirror);
}

}  // namespace

void TZB_Mirror::ReadCommandLine() {
  const QORCommandLine line = QORReadCommandLine(Startup.Parameters);
  if (line.CommandLineMode == kQORInteractive) return;
  Console = std::make_unique<QORUnattendedConsole>(QORConsole::StandardError());
  // Set as text, not typed: no pane follows.
  // A relative directory means one below the directory the program started in.
  const std::u16string master = QORMakeAbsolute(line.MasterDir);
  const std::u16string mirror = QORMakeAbsolute(line.MirrorDir);
  TntComboBoxLeft->setEditText(QORToQString(master));
  TntComboBoxRight->setEditText(QORToQString(mirror));
  CommandLineMode = line.CommandLineMode;
  AutoLog = line.AutoLog;
  if (line.CompareType) RadioGroup1Items->button(*line.CompareType)->setChecked(true);
  if (line.DoNotModifyRoot) CheckBox1->setChecked(*line.DoNotModifyRoot);
  if (line.CaseSensitive) CheckBox2->setChecked(*line.CaseSensitive);
  // The DOS rule follows the two file systems, as when folders are picked in the window.
  std::optional<bool> dosTime = line.DosTime;
  if (!dosTime) dosTime = QORDosTimeForDriveKinds(DriveKind(master), DriveKind(mirror));
  if (dosTime) CheckBox3->setChecked(*dosTime);
}

void TZB_Mirror::RunCommandLine() {
  QCoreApplication::processEvents();
  if (CommandLineMode == kQORInteractive || !ReportLoopActive || Console->Over()) return;
  const std::uint32_t linesBefore = LogStore.Count();
  if (CheckDirectories()) {
    const std::u16string master = QORFromQString(TntComboBoxLeft->currentText());
    const std::u16string mirror = QORFromQString(TntComboBoxRight->currentText());
    if (LogStore.Count() == linesBefore) AddLogLine(MissingDirectoryLine(master, mirror), LogGreen);
    for (std::uint32_t number = linesBefore; number < LogStore.Count(); ++number) {
      Console->Refused(RefusalForCaller(LogStore.GetLine(number)->Text, master, mirror));
    }
    FinishUnattendedRun();
    return;
  }
  if (CommandLineMode == kQORUnattendedFull &&
      !QORReadCommandLine(Startup.Parameters).AllowEmptyMaster &&
      QORMirrorWouldBeEmptied(MasterPath, MirrorPath)) {
    const std::u16string line = u"Master directory is empty - " + MasterPath;
    AddLogLine(line, LogGreen);
    Console->Refused(line + u" (a disk that did not mount?) and a full mirror would empty " +
                     MirrorPath + u"; /EMPTY=TRUE allows it");
    FinishUnattendedRun();
    return;
  }
  SendJob(CommandLineMode == kQORUnattendedAppend ? JobMirrorAppend : JobMirrorFull);
  Console->JobSent();
}

void TZB_Mirror::FollowUnattendedRun(std::int32_t type, const QOROptTiny& record) {
  if (Console->Follow(type, record, JobTally, std::chrono::steady_clock::now())) {
    FinishUnattendedRun();
  }
}

void TZB_Mirror::FinishUnattendedRun() {
  // A run stopped before its job has nothing to log.
  if (AutoLog && LogStore.Count() > 0) {
    Console->LogPlaced(QORPlaceLog(LogStore, AutoLogFileName, QORLogStateFolder()));
  }
  Console->Finish(JobTally, std::chrono::steady_clock::now());
  close();
}

void TZB_Mirror::ServeStopSignals() {
  if (QORStopSignalCount() == 0) return;
  if (JobRunning) {
    // Again on every pass: the job's first reports clear the flag.
    Worker->CancelRequested.store(1);
    return;
  }
  if (CommandLineMode == kQORInteractive) {
    close();
    return;
  }
  // A job on its way runs until its first report and is cancelled then; a
  // job that has ended is followed to its closing lines.
  if (Console->HasSentJob() || Console->Over()) return;
  Console->StoppedBeforeJob();
  FinishUnattendedRun();
}

int TZB_Mirror::ExitCode() const { return Console ? Console->ExitCode() : kQORExitFinished; }
