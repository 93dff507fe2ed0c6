// What the window's benchmarks share: the CPU time of a thread or the
// process, and work run from inside the form's report loop.
#pragma once

#include <sys/resource.h>
#include <sys/time.h>

#include <QCoreApplication>
#include <functional>

#include "window/zb_mirror.h"

// who: RUSAGE_SELF or RUSAGE_THREAD.
inline double QORCpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs work from inside the form's report loop, then closes the form.
inline void QORInsideReportLoop(TZB_Mirror& form, const std::function<void()>& work) {
  bool done = false;
  QMetaObject::invokeMethod(
      &form,
      [&] {
        work();
        form.close();
        done = true;
      },
      Qt::QueuedConnection);
  while (!done) QCoreApplication::processEvents();
}
