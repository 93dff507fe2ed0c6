/*
 * Builds the window's status line from a queue of job requests. Queue records each sent request,
 * Begin takes the oldest one as the current job, Plan records the copy pass's totals together with
 * the tally at that moment, and End stops the clock. Text and OverallBarFormat read this state
 * alongside a tally passed in by the caller, so the bar counts only the work done since the plan
 * arrived. The master of the last Compare is kept, so later subtract and after-compare jobs can
 * name it.
 */
#include "window/status_line.h"

#include <algorithm>

#include "control/figures_text.h"
#include "engine/protocol.h"

namespace {

// Jobs of these four types write to the mirror, so their line reports copies, deletions, creations
// and bytes.
bool WritesMirror(std::int32_t type) {
  return type == JobMirrorFull || type == JobMirrorAppend || type == JobAfterCompareFull ||
         type == JobAfterCompareAppend;
}

// The shared figures as the window shows them.
QString CountText(std::int64_t count) { return QString::fromStdString(QORCountText(count)); }
QString SizeText(std::uint64_t bytes) { return QString::fromStdString(QORByteSizeText(bytes)); }

QString DifferencesText(const QORJobTally& tally) {
  // For example, 2 missing, 1 extra and 0 different sum to 3, which takes the plural ending.
  const std::int64_t differences = tally.MissingInMirror + tally.OnlyInMirror + tally.Different;
  if (differences == 0) return QStringLiteral("no differences");
  return CountText(differences) +
         (differences == 1 ? QStringLiteral(" difference") : QStringLiteral(" differences"));
}

}  // namespace

QStringList QORStatusLine::Folders() const {
  QStringList folders{current_.Master, current_.Mirror};
  if (!keptMaster_.isEmpty()) folders.append(keptMaster_);
  // Empty paths are dropped, such as those of a job started with nothing queued, so only real
  // folder names are offered for shortening.
  folders.removeAll(QString());
  return folders;
}

void QORStatusLine::Queue(QORJobStart job) { queued_.push_back(std::move(job)); }

void QORStatusLine::Begin(Clock::time_point now) {
  if (!queued_.empty()) {
    current_ = std::move(queued_.front());
    queued_.pop_front();
  } else {
    // Beginning with nothing queued still starts a job, with Type -1, which Description words as
    // "Job".
    current_ = QORJobStart{};
  }
  // The kept master changes only on a Compare and stays through every later job until the next
  // one.
  if (current_.Type == JobCompare) keptMaster_ = current_.Master;
  begun_ = true;
  running_ = true;
  started_ = now;
  ended_ = now;
  // Clears the previous job's plan so its totals never reach the new job's bar.
  plan_ = CopyPlan{};
}

void QORStatusLine::Plan(std::uint64_t files, std::uint64_t bytes, const QORJobTally& tally,
                         Clock::time_point now) {
  // The tally taken at this moment lets the bar subtract whatever was copied before the copy pass
  // began.
  plan_ = CopyPlan{.Known = true,
                   .Files = files,
                   .Bytes = bytes,
                   .CopiedBefore = tally.Copied,
                   .BytesBefore = tally.Bytes,
                   .Started = now};
}

void QORStatusLine::End(Clock::time_point now) {
  running_ = false;
  ended_ = now;
  plan_ = CopyPlan{};
}

QString QORStatusLine::Description() const {
  // Before any Compare has run, the current master stands in for the kept one.
  const QString& kept = keptMaster_.isEmpty() ? current_.Master : keptMaster_;
  switch (current_.Type) {
    case JobMirrorFull:
      return QStringLiteral("Full mirror of %1 onto %2").arg(current_.Master, current_.Mirror);
    case JobMirrorAppend:
      return QStringLiteral("Append mirror of %1 onto %2").arg(current_.Master, current_.Mirror);
    case JobCompare:
      return QStringLiteral("Compare of %1 with %2").arg(current_.Master, current_.Mirror);
    case JobSubtract:
      return QStringLiteral("Subtract: second mirror %1 compared with the kept master %2")
          .arg(current_.Mirror, kept);
    case JobAfterCompareFull:
      return QStringLiteral("Mirror after compare (full) of the kept master %1 onto %2")
          .arg(kept, current_.Mirror);
    case JobAfterCompareAppend:
      return QStringLiteral("Mirror after compare (append) of the kept master %1 onto %2")
          .arg(kept, current_.Mirror);
    default:
      return QStringLiteral("Job");
  }
}

QString QORStatusLine::Text(const QORJobTally& tally, QORJobEnding ending) const {
  if (!begun_) return {};
  // While the job runs, the line shows no counts and no duration.
  if (running_) return Description() + QStringLiteral(" ...");
  const QString took = QString::fromStdString(QORDurationText(ended_ - started_));
  QString text = Description();
  switch (ending) {
    case QORJobEnding::Finished:
      text += QStringLiteral(" finished in ") + took;
      break;
    case QORJobEnding::Refused:
      // A refused job returns here, with no duration and no counts.
      return text + QStringLiteral(" refused");
    case QORJobEnding::Canceled:
      text += QStringLiteral(" cancelled after ") + took;
      break;
    case QORJobEnding::InternalError:
      text += QStringLiteral(" stopped by an internal error after ") + took;
      break;
  }
  if (current_.Type == JobCompare || current_.Type == JobSubtract) {
    // Missing: in the master, not in the mirror; extra: in the mirror alone.
    return text + QStringLiteral(": %1 (%2 missing, %3 extra, %4 different), %5 failed")
                      .arg(DifferencesText(tally), CountText(tally.MissingInMirror),
                           CountText(tally.OnlyInMirror), CountText(tally.Different),
                           CountText(tally.Failed));
  }
  // Types that neither compare nor write to the mirror report only their failures.
  if (!WritesMirror(current_.Type)) {
    return text + QStringLiteral(", %1 failed").arg(CountText(tally.Failed));
  }
  return text + QStringLiteral(": %1 copied, %2 deleted, %3 created, %4 failed, %5")
                    .arg(CountText(tally.Copied), CountText(tally.Deleted),
                         CountText(tally.Created), CountText(tally.Failed), SizeText(tally.Bytes));
}

bool QORStatusLine::Failed(const QORJobTally& tally, QORJobEnding ending) const {
  return begun_ && (tally.Failed > 0 || ending == QORJobEnding::InternalError ||
                    ending == QORJobEnding::Refused);
}

QString QORStatusLine::OverallBarFormat(const QORJobTally& tally, Clock::time_point now) const {
  // Without a plan, or with a plan of zero files, the format falls back to Qt's percentage
  // placeholder.
  if (!plan_.Known || plan_.Files == 0) return QStringLiteral("%p%");
  const auto done =
      static_cast<std::uint64_t>(std::max<std::int64_t>(0, tally.Copied - plan_.CopiedBefore));
  // The file being written now, counted from 1.
  const std::uint64_t file = std::min(done + 1, plan_.Files);
  const std::uint64_t bytes = tally.Bytes - plan_.BytesBefore;
  QString text = QStringLiteral("File %1 of %2 - %3 of %4")
                     .arg(CountText(static_cast<std::int64_t>(file)),
                          CountText(static_cast<std::int64_t>(plan_.Files)), SizeText(bytes),
                          SizeText(plan_.Bytes));
  const double seconds = std::chrono::duration<double>(now - plan_.Started).count();
  // A rate needs a moment of copying behind it to mean anything.
  if (seconds >= 1.0 && bytes > 0) {
    // The rate is truncated to whole bytes. For example, 50,000,000 bytes over 2.5 seconds gives
    // 20,000,000 per second.
    text += QStringLiteral(" - %1/s").arg(
        SizeText(static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds)));
  }
  return text;
}
