#include "window/status_line.h"

#include <QLocale>
#include <algorithm>

#include "engine/protocol.h"

namespace {

bool WritesMirror(std::int32_t type) {
  return type == JobMirrorFull || type == JobMirrorAppend || type == JobAfterCompareFull ||
         type == JobAfterCompareAppend;
}

}  // namespace

QString QORCountText(std::int64_t count) { return QLocale(QLocale::English).toString(count); }

QString QORByteSize(std::uint64_t bytes) {
  if (bytes == 1) return QStringLiteral("1 byte");
  if (bytes < 1000) return QStringLiteral("%1 bytes").arg(bytes);
  static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // Three significant digits; 999.5 kB reads as 1.00 MB, not 1000 kB.
  while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
  return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(QLatin1String(kUnits[unit]));
}

QString QORDurationText(std::chrono::steady_clock::duration duration) {
  using std::chrono::duration_cast;
  const auto tenths = duration_cast<std::chrono::milliseconds>(duration).count() / 100;
  if (tenths < 100) return QStringLiteral("%1.%2 s").arg(tenths / 10).arg(tenths % 10);
  const auto seconds = tenths / 10;
  if (seconds < 3600) {
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
  }
  return QStringLiteral("%1 h %2 min")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QChar(u'0'));
}

void QORStatusLine::Queue(QORJobStart job) { queued_.push_back(std::move(job)); }

void QORStatusLine::Begin(Clock::time_point now) {
  if (!queued_.empty()) {
    current_ = std::move(queued_.front());
    queued_.pop_front();
  } else {
    current_ = QORJobStart{};
  }
  if (current_.Type == JobCompare) kept_master_ = current_.Master;
  begun_ = true;
  running_ = true;
  ending_ = Ending::Finished;
  started_ = now;
  ended_ = now;
  plan_ = CopyPlan{};
}

void QORStatusLine::Note(std::u16string_view line, std::int32_t colour) {
  // A cancelled or failed job reports its end before these lines.
  if (line == u"Process canceled" && colour == LogGrey) ending_ = Ending::Canceled;
  if (line == u"Internal Error" && colour == LogRed) ending_ = Ending::InternalError;
}

void QORStatusLine::Plan(std::uint64_t files, std::uint64_t bytes, const QORJobTally& tally,
                         Clock::time_point now) {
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
  const QString& kept = kept_master_.isEmpty() ? current_.Master : kept_master_;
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

QString QORStatusLine::Text(const QORJobTally& tally) const {
  if (!begun_) return {};
  if (running_) return Description() + QStringLiteral(" ...");
  const QString took = QORDurationText(ended_ - started_);
  QString text = Description();
  switch (ending_) {
    case Ending::Finished:
      text += QStringLiteral(" finished in ") + took;
      break;
    case Ending::Canceled:
      text += QStringLiteral(" cancelled after ") + took;
      break;
    case Ending::InternalError:
      text += QStringLiteral(" stopped by an internal error after ") + took;
      break;
  }
  if (!WritesMirror(current_.Type)) {
    return text + QStringLiteral(", %1 failed").arg(QORCountText(tally.Errors));
  }
  return text + QStringLiteral(": %1 copied, %2 deleted, %3 created, %4 failed, %5")
                    .arg(QORCountText(tally.Copied), QORCountText(tally.Deleted),
                         QORCountText(tally.Created), QORCountText(tally.Errors),
                         QORByteSize(tally.Bytes));
}

bool QORStatusLine::Failed(const QORJobTally& tally) const {
  return begun_ && (tally.Errors > 0 || ending_ == Ending::InternalError);
}

QString QORStatusLine::OverallBarFormat(const QORJobTally& tally, Clock::time_point now) const {
  if (!plan_.Known || plan_.Files == 0) return QStringLiteral("%p%");
  const auto done =
      static_cast<std::uint64_t>(std::max<std::int64_t>(0, tally.Copied - plan_.CopiedBefore));
  // The file being written now, counted from 1.
  const std::uint64_t file = std::min(done + 1, plan_.Files);
  const std::uint64_t bytes = tally.Bytes - plan_.BytesBefore;
  QString text = QStringLiteral("File %1 of %2 - %3 of %4")
                     .arg(QORCountText(static_cast<std::int64_t>(file)),
                          QORCountText(static_cast<std::int64_t>(plan_.Files)), QORByteSize(bytes),
                          QORByteSize(plan_.Bytes));
  const double seconds = std::chrono::duration<double>(now - plan_.Started).count();
  // A rate needs a moment of copying behind it to mean anything.
  if (seconds >= 1.0 && bytes > 0) {
    text += QStringLiteral(" - %1/s").arg(
        QORByteSize(static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds)));
  }
  return text;
}
