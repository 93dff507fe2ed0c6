// Reads the state of the main window and feeds reports to it, for the tests
// and the benchmark. The window itself knows nothing of this class but its name.
#pragma once

#include <QTableView>
#include <cstdint>
#include <string>

#include "core/log_store.h"
#include "engine/worker.h"
#include "window/log_model.h"
#include "window/zb_mirror.h"

class TZB_MirrorTestAccess {
 public:
  explicit TZB_MirrorTestAccess(TZB_Mirror& form) : form_(form) {}

  bool JobRunning() const { return form_.JobRunning; }
  bool CompareResultHeld() const { return form_.CompareResultHeld; }
  bool ReportLoopActive() const { return form_.ReportLoopActive; }
  bool AutoLog() const { return form_.AutoLog; }
  std::int32_t CommandLineMode() const { return form_.CommandLineMode; }
  std::int32_t WidestLogText() const { return form_.WidestLogText; }
  const std::u16string& AutoLogFileName() const { return form_.AutoLogFileName; }
  const std::u16string& MasterPath() const { return form_.MasterPath; }
  const std::u16string& MirrorPath() const { return form_.MirrorPath; }
  const QORListItems& LogStore() const { return form_.LogStore; }
  QORLogModel& LogModel() const { return *form_.LogModel; }
  ZB_Thread& Worker() const { return *form_.Worker; }
  // The worker is the only producer of reports; use only while it is idle.
  QORChannel& Reports() const { return form_.Reports; }

  void RefreshJobProgress() { form_.RefreshJobProgress(); }
  void ApplyReport(std::int32_t type, const std::uint8_t* payload, std::int32_t length) {
    form_.ApplyReport(type, payload, length);
  }

  // A control by its design name; null when there is none.
  template <class Control>
  Control* Find(const char* name) const {
    return form_.findChild<Control*>(QLatin1String(name));
  }

 private:
  TZB_Mirror& form_;
};
