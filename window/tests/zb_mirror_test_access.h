// Reads the state of the main window and feeds reports to it, for the tests
// and the benchmark. The window itself knows nothing of this class but its name.
#pragma once

#include <QTableView>
#include <cstdint>
#include <string>

#include "control/job_controller.h"
#include "core/log_store.h"
#include "window/directory_pane.h"
#include "window/log_model.h"
#include "window/zb_mirror.h"

class TZB_MirrorTestAccess {
 public:
  explicit TZB_MirrorTestAccess(TZB_Mirror& form) : form_(form) {}

  bool JobRunning() const { return form_.controller_.JobRunning(); }
  bool CompareResultHeld() const { return form_.controller_.CompareHeld(); }
  bool ReportLoopActive() const { return form_.reportLoopActive_; }
  std::int32_t WidestLogText() const { return form_.widestLogText_; }
  const std::u16string& MasterPath() const { return form_.masterPath_; }
  const std::u16string& MirrorPath() const { return form_.mirrorPath_; }
  const QORListItems& LogStore() const { return form_.controller_.Log(); }
  QORLogModel& LogModel() const { return *form_.logModel_; }
  QORJobController& Controller() const { return form_.controller_; }
  QORDirectoryPane& MasterPane() const { return *form_.masterPane_; }
  QORDirectoryPane& MirrorPane() const { return *form_.mirrorPane_; }

  void RefreshJobProgress() { form_.RefreshJobProgress(); }
  // A report as the worker posts it, taken in by the window's controller.
  void ApplyReport(std::int32_t type, const std::uint8_t* payload, std::int32_t length) {
    form_.controller_.ApplyReport(type, payload, length);
  }

  // A control by its design name; null when there is none.
  template <class Control>
  Control* Find(const char* name) const {
    return form_.findChild<Control*>(QLatin1String(name));
  }

 private:
  TZB_Mirror& form_;
};
