// The report channel of a controller, for a benchmark that stands in for the
// worker. The controller knows nothing of this class but its name.
#pragma once

#include "control/job_controller.h"

class QORJobControllerTestAccess {
 public:
  // The worker is the only producer of reports: post only while it is idle.
  static QORChannel& Reports(QORJobController& controller) { return controller.reports_; }
};
