/*
 * Runs the command line's job without a window. The constructor fixes the log name from the start
 * time and makes the console a listener of the controller. Run calls Check, then Follow only when
 * Check passed, then Finish. Check and Follow leave three flags (refused_, stoppedBeforeJob_,
 * logFailed_ is set later by WriteLog). Finish and ExitCode read those flags together with the
 * controller's ending and tally to pick the log, the summary and the exit code.
 */
#include "cli/unattended_run.h"

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "cli/exit_codes.h"
#include "cli/run_record.h"
#include "cli/unexpected_error.h"
#include "control/drive_kind.h"
#include "control/log_file.h"
#include "control/log_location.h"
#include "fs/dir_relation.h"
#include "fs/path.h"
#include "platform/local_time.h"
#include "platform/stop_signals.h"

namespace {

// A refusal as the caller reads it on standard error: with the directories it
// is about, and the option that allows what was refused.
std::u16string RefusalForCaller(const QORJobRefusal& refusal, std::u16string_view master,
                                std::u16string_view mirror) {
  // The text starts from the log line and adds what the caller needs. The reasons with no case
  // here go out as the log line stands.
  std::u16string text = refusal.Line;
  switch (refusal.Reason) {
    case QORRefusalReason::DriveRoot:
      text += u" - ";
      text += mirror;
      text += u" is the root of a file system; /ROOT=FALSE allows it";
      break;
    case QORRefusalReason::Overlap:
      text += u" - ";
      text += master;
      text += u" and ";
      text += mirror;
      break;
    case QORRefusalReason::EmptyMaster:
      // The log line already ends with the master's root, so this reads like "Master directory is
      // empty - /data/ (a disk that did not mount?) and a full mirror would empty /backup/;
      // /EMPTY=TRUE allows it".
      text += u" (a disk that did not mount?) and a full mirror would empty ";
      text += QORAddBackslash(mirror);
      text += u"; /EMPTY=TRUE allows it";
      break;
    case QORRefusalReason::DirectoryNotGiven:
    case QORRefusalReason::RelativePath:
    case QORRefusalReason::DirectoryMissing:
      break;
  }
  return text;
}

}  // namespace

// Members are built in declaration order. controller_ comes before console_, which takes
// controller_.Tally(), and places_ and started_ come before logFileName_, which uses them.
// Reordering the fields would hand these initializers unbuilt members.
QORUnattendedRun::QORUnattendedRun(const QORCommandLine& line, QORRunPlaces places,
                                   QORConsole console)
    : line_(line),
      places_(std::move(places)),
      started_(QORLocalTimeNow()),
      startedClock_(std::chrono::steady_clock::now()),
      logFileName_(QORAutoLogFileName(places_.ExecutablePath, started_)),
      console_(console, controller_.Tally(), line.Output),
      setup_(line.Setup),
      master_(QORMakeAbsolute(line.MasterDir)),
      mirror_(QORMakeAbsolute(line.MirrorDir)) {
  // From here on, every report the controller applies is also passed to the console.
  controller_.AddListener(console_);
}

int QORUnattendedRun::Run() {
  try {
    // Finish runs even after a refusal, so a refused run still writes its log and ends with
    // kQORExitRefused.
    if (Check()) Follow();
    return Finish();
  } catch (...) {
    // Here, while the worker is still there: leaving the run would wait for its job.
    QOREndOnUnexpectedError(std::current_exception());
  }
}

bool QORUnattendedRun::Check() {
  // A relative directory means one below the directory the program started in.
  const std::u16string& master = master_;
  const std::u16string& mirror = mirror_;
  // The header goes into the log before any check, so even a refused run's log names the run it
  // refused.
  controller_.AddLogLine(QORRunHeaderLine(line_, master, mirror, started_), LogWhite);
  // The DOS rule follows the two file systems, as when folders are picked in the window.
  if (!line_.DosTimeGiven) {
    if (const std::optional<bool> dosTime =
            QORDosTimeForDriveKinds(QORDriveKind(master), QORDriveKind(mirror))) {
      setup_.DosTime = *dosTime;
    }
  }
  QORJobCheck check = QORCheckJob(line_.Job, master, mirror, setup_);
  if (check.Refusal) {
    refused_ = true;
    controller_.AddLogLine(check.Refusal->Line, LogGreen);
    // The log keeps the bare line; standard error gets it with the directories and the option that
    // would allow it.
    console_.Refused(RefusalForCaller(*check.Refusal, master, mirror));
    return false;
  }
  QORGatheredExclusions exclusions = QORGatherExclusions(line_.Exclusions, setup_.CaseSensitive);
  if (exclusions.Refusal) {
    refused_ = true;
    controller_.AddLogLine(*exclusions.Refusal, LogGreen);
    console_.Refused(*exclusions.Refusal);
    return false;
  }
  // Exclusions and roots are stored only once both checks pass; Follow builds its request from
  // them.
  setup_.Exclusions = std::move(exclusions.Patterns);
  roots_ = std::move(check.Roots);
  return true;
}

void QORUnattendedRun::Follow() {
  // No job is sent in this case. The flag makes Finish skip the log, report Canceled in JSON and
  // return kQORExitStopped.
  if (QORStopRequested()) {
    stoppedBeforeJob_ = true;
    console_.StoppedBeforeJob();
    return;
  }
  controller_.SendJob(line_.Job, QORRequestFor(roots_, setup_));
  while (controller_.JobPending()) {
    // Again on every pass: a cancel before the job's first report is dropped with it.
    if (QORStopRequested()) controller_.Cancel();
    // Pump sleeps a millisecond when no report waits, so this loop does not spin.
    controller_.Pump();
  }
}

int QORUnattendedRun::Finish() {
  // A run stopped before its job has nothing to log.
  if (line_.WriteLog && !stoppedBeforeJob_) WriteLog();
  const QORJobEnding ending = controller_.Ending();
  console_.Summary(ending, std::chrono::steady_clock::now());
  // ExitCode is computed after WriteLog, because a log that could not be written turns the code
  // into kQORExitErrors.
  const int exitCode = ExitCode();
  if (line_.SummaryJson) {
    // A run that sent no job has no ending of its own from the controller, so the run's own flags
    // name it.
    const QORJobEnding result = stoppedBeforeJob_ ? QORJobEnding::Canceled
                                : refused_        ? QORJobEnding::Refused
                                                  : ending;
    // Measured from the constructor, so the time covers the checks, the job and the log writing.
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - startedClock_;
    QORConsole(1).Write(QORRunSummaryJson(line_, master_, mirror_,
                                          QORRunResult{.Ending = result,
                                                       .Tally = controller_.Tally(),
                                                       .Seconds = seconds.count(),
                                                       .ExitCode = exitCode}));
  }
  return exitCode;
}

void QORUnattendedRun::WriteLog() {
  if (!line_.LogFile.empty()) {
    std::u16string why;
    const std::u16string file = QORMakeAbsolute(line_.LogFile);
    // A /LOGFILE log is appended to. Its failure is reported as a placement with nothing written
    // and one failure line, "file: reason".
    if (!QORAppendLogFile(file, controller_.Log(), why)) {
      logFailed_ = true;
      console_.LogPlaced(QORLogPlacement{.WrittenTo = {}, .Failures = {file + u": " + why}});
    }
    return;
  }
  // An empty WrittenTo means the automatic log landed nowhere.
  const QORLogPlacement placement =
      QORPlaceLog(controller_.Log(), logFileName_, places_.StateFolder);
  logFailed_ = placement.WrittenTo.empty();
  console_.LogPlaced(placement);
  // Logs are pruned only when this one landed in the state folder. The emptiness test matters
  // because every path starts with an empty prefix.
  if (!places_.StateFolder.empty() && placement.WrittenTo.starts_with(places_.StateFolder)) {
    QORPruneLogs(places_.StateFolder, line_.KeepLogs);
  }
}

int QORUnattendedRun::ExitCode() const {
  const QORJobEnding ending = controller_.Ending();
  // Precedence runs stopped, refused, errors, differ, finished. A cancelled job that also had
  // failures exits as stopped, and a failed item outranks differing trees.
  if (stoppedBeforeJob_ || ending == QORJobEnding::Canceled ||
      ending == QORJobEnding::InternalError) {
    return kQORExitStopped;
  }
  if (refused_ || ending == QORJobEnding::Refused) return kQORExitRefused;
  if (controller_.Tally().Failed > 0 || logFailed_) return kQORExitErrors;
  if (line_.Job == JobCompare && controller_.TreesDiffer()) return kQORExitDiffer;
  return kQORExitFinished;
}
