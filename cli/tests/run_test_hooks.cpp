/*
 * A job listener that injects failures and cancellations into an unattended run, steered by
 * environment variables read afresh at every report. QORInstallRunTestHooks registers it with the
 * job controller.
 */
#include "cli/tests/run_test_hooks.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "control/job_controller.h"

namespace {

std::string Variable(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

class RunHooks final : public QORJobListener {
 public:
  explicit RunHooks(QORJobController& controller) : controller_(controller) {}

  void RunningChanged(bool running) override {
    // Only the change to running fails; "other" throws an int, anything else a std::runtime_error
    // with the given message.
    if (running && Variable("QOR_TEST_FAULT_AT") == "JobStarted") {
      if (Variable("QOR_TEST_FAULT_KIND") == "other") throw 42;
      throw std::runtime_error(Variable("QOR_TEST_FAULT_MESSAGE"));
    }
    KeepCancelling();
  }
  void LogLineAdded(const QORLogLineReport& /*line*/) override { KeepCancelling(); }
  void CurrentItemChanged(std::u16string_view /*item*/) override { KeepCancelling(); }
  void ProgressMoved(ReportType /*bar*/, double /*fraction*/) override { KeepCancelling(); }

 private:
  void KeepCancelling() {
    // Cancel is asked again at every report, and only while the job runs.
    if (controller_.JobRunning() && Variable("QOR_TEST_KEEP_CANCELLING") == "1") {
      controller_.Cancel();
    }
  }

  QORJobController& controller_;
};

}  // namespace

void QORInstallRunTestHooks(QORJobController& controller) {
  // Static, so the listener outlives this call; it is built once with the first controller given,
  // and later calls register that same object again.
  static RunHooks hooks(controller);
  controller.AddListener(hooks);
}
