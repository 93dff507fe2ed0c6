// An unattended run: the job of the command line on a controller, without any
// window. The directories are checked as a job button checks them; the job
// is followed to its last report while stop signals cancel it; then the log
// is written (opened by a line that names the run: run_record.h), to the
// file /LOGFILE names or as an automatic log (control/log_location.h), the
// oldest automatic logs beyond /KEEPLOGS are removed from the state folder,
// and the run ends with an exit code (exit_codes.h), after its summary in
// JSON when /SUMMARY=JSON asks for it.
#pragma once

#include <chrono>
#include <string>

#include "cli/command_line.h"
#include "cli/unattended_console.h"
#include "control/job_checks.h"
#include "control/job_controller.h"
#include "platform/console.h"
#include "platform/local_time.h"

// Where an unattended run leaves its log.
struct QORRunPlaces {
  std::u16string ExecutablePath;  // the log goes beside it ...
  std::u16string StateFolder;     // ... or here (see control/log_location.h)
};

class QORUnattendedRun {
 public:
  // The log's name is fixed here, from the start time.
  QORUnattendedRun(const QORCommandLine& line, QORRunPlaces places, QORConsole console);
  QORUnattendedRun(const QORUnattendedRun&) = delete;
  QORUnattendedRun& operator=(const QORUnattendedRun&) = delete;

  // The whole run: Check, Follow, Finish; the exit code. An unexpected error
  // inside ends the process at once (unexpected_error.h).
  int Run();

  // The checks before the job; false, said on standard error and in the log,
  // when they refuse it.
  bool Check();
  // Sends the checked job and takes its reports until its last one, cancelling
  // it once a stop signal has come. A stop signal before the job ends the run
  // without one.
  void Follow();
  // Writes the log and, on a terminal, the summary; the exit code.
  int Finish();

  QORJobController& Controller() { return controller_; }

 private:
  // To the file /LOGFILE names, or as an automatic log; said when it fails.
  void WriteLog();
  int ExitCode() const;

  const QORCommandLine& line_;
  const QORRunPlaces places_;
  const QORLocalTime started_;
  const std::chrono::steady_clock::time_point startedClock_;
  const std::u16string logFileName_;
  QORJobController controller_;
  QORUnattendedConsole console_;
  QORJobSetup setup_;
  QORCheckedRoots roots_;
  // The two directories as the run names them: absolute, as given.
  std::u16string master_;
  std::u16string mirror_;
  bool refused_ = false;
  bool stoppedBeforeJob_ = false;
  bool logFailed_ = false;
};
