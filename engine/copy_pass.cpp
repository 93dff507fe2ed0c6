#include <algorithm>
#include <memory>
#include <string>

#include "engine/dir_tree.h"
#include "engine/job_state.h"
#include "engine/link_copy.h"
#include "engine/mirror_guard.h"
#include "engine/passes.h"
#include "fs/file_ops.h"
#include "fs/path.h"

namespace {

constexpr std::int64_t kBlockSize = 1048576;

// The destination while it is written. Unless kept, it is closed and deleted
// when it goes out of scope, so a cancelled or failed copy leaves no file of
// full length with partial content behind.
class Destination {
 public:
  Destination(QORFileHandle handle, const std::u16string& path)
      : file_(handle), path_(path), kept_(!file_.Valid()) {}
  ~Destination() { Discard(); }
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  bool Valid() const { return file_.Valid(); }
  QORFileHandle Get() const { return file_.Get(); }
  void CloseAndKeep() {
    file_.Close();
    kept_ = true;
  }
  void Discard() {
    file_.Close();
    if (!kept_) QORFileDelete(path_);
    kept_ = true;
  }

 private:
  QORScopedFile file_;
  const std::u16string& path_;
  bool kept_;
};

class CopyWalk {
 public:
  explicit CopyWalk(QORJobState& job)
      : reporter_(job.Reporter),
        options_(job.Options),
        guard_(job.Options.MirrorRoot),
        buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize)) {}

  // False when the pass must end here.
  bool Copy(const QORDirTreeItem& item) {
    if (QORIsLinkItem(item)) {
      CopyLink(item, options_, guard_, reporter_);  // a link that fails never ends the pass
      return true;
    }
    dest_.assign(options_.MirrorRoot).append(item.RelativeName);
    reporter_.SendCurrentItem(dest_);
    parents_ = guard_.CheckParents(item.RelativeName);
    if (item.IsDirectory()) {
      MakeDirectory(item.RelativeName);
      return true;
    }
    return CopyFile(item);
  }

 private:
  bool Safe() const { return parents_ != QORMirrorGuard::Parents::ThroughLink; }

  void MakeDirectory(std::u16string_view relativeName) {
    if (QORDirExists(dest_)) {
      const std::uint32_t attributes = QORGetAttr(dest_);
      if (attributes == kQORInvalidAttributes || (Safe() && QORSetAttr(dest_, kQORAttrDirectory))) {
        reporter_.SendLogLine(u"Directory is created - ", dest_, LogPink);
      } else {
        reporter_.SendLogLine(u"Error changing directory attributes - ", dest_, LogRed);
      }
      const bool realDirectory = attributes != kQORInvalidAttributes &&
                                 (attributes & kQORAttrDirectory) != 0 &&
                                 (attributes & kQORAttrReparsePoint) == 0;
      if (Safe() && realDirectory) guard_.NoteDirectory(relativeName);
    } else if (Safe() && QORForceDirs(dest_)) {
      guard_.NoteDirectory(relativeName);
      reporter_.SendLogLine(u"Directory is created - ", dest_, LogPink);
    } else {
      reporter_.SendLogLine(u"Error creating directory - ", dest_, LogRed);
    }
  }

  // Makes the destination's directory unless this pass already knows it is there.
  void MakeParent(std::u16string_view relativeName) {
    const std::size_t separator = relativeName.rfind(kQORPathSeparator);
    if (separator == std::u16string_view::npos) {
      if (!rootMade_) rootMade_ = QORForceDirs(QORDelBackslash(options_.MirrorRoot));
      return;
    }
    if (parents_ == QORMirrorGuard::Parents::Real) return;
    const std::u16string_view parent = relativeName.substr(0, separator);
    if (QORForceDirs(
            std::u16string_view(dest_).substr(0, options_.MirrorRoot.size() + separator))) {
      guard_.NoteDirectory(parent);
    }
  }

  bool CopyFile(const QORDirTreeItem& item) {
    if (QORGetAttr(dest_) != kQORInvalidAttributes && !(Safe() && QORSetAttr(dest_, 0))) {
      reporter_.SendLogLine(u"Error changing file attributes - ", dest_, LogRed);
      return true;
    }
    reporter_.SendProgress(ReportItemProgress, 0);
    source_.assign(options_.MasterRoot).append(item.RelativeName);
    QORScopedFile source(QORFileOpen(source_, /*forWrite=*/false));
    if (!source.Valid()) {
      reporter_.SendLogLine(u"Error opening file - ", source_, LogRed);
      return true;
    }
    if (Safe()) MakeParent(item.RelativeName);
    Destination dest(Safe() ? QORFileCreate(dest_) : kQORInvalidHandle, dest_);
    if (!dest.Valid()) {
      source.Close();
      reporter_.SendLogLine(u"Error creating file - ", dest_, LogRed);
      return true;
    }

    const bool failed = !Transfer(source.Get(), dest.Get(), item.Size());
    source.Close();
    if (failed) {
      dest.Discard();
      reporter_.SendCurrentItem(u"");
      return false;
    }
    if (item.TimeIsFileTime != 0) QORFileSetTime(dest.Get(), item.StoredTime);
    dest.CloseAndKeep();
    reporter_.SendProgress(ReportItemProgress, 0);
    reporter_.SendLogLine(u"File is copied - ", dest_, LogGreen, item.Size());
    return true;
  }

  // Pre-sizes the destination, then moves the bytes block by block. False (after
  // logging the failure) when a read or write falls short.
  bool Transfer(QORFileHandle source, QORFileHandle dest, std::uint64_t size) {
    if (size == 0) return true;
    const auto length = static_cast<std::int64_t>(size);
    if (QORFileSeek(dest, length) != length || !QORFileSetEndOfFile(dest, length) ||
        QORFileSeek(dest, 0) != 0) {
      reporter_.SendLogLine(u"Error writing file - ", dest_, LogRed);
      return false;
    }
    std::uint64_t remaining = size;
    double done = 0;
    while (remaining > 0) {
      const std::int64_t n = static_cast<std::int64_t>(
          std::min<std::uint64_t>(remaining, static_cast<std::uint64_t>(kBlockSize)));
      done += static_cast<double>(n);
      reporter_.SendProgress(ReportItemProgress, done / static_cast<double>(size));
      if (QORFileRead(source, buffer_.get(), n) != n) {
        reporter_.SendLogLine(u"Error reading file - ", source_, LogRed);
        return false;
      }
      if (QORFileWrite(dest, buffer_.get(), n) != n) {
        reporter_.SendLogLine(u"Error writing file - ", dest_, LogRed);
        return false;
      }
      remaining -= static_cast<std::uint64_t>(n);
    }
    return true;
  }

  QORReporter& reporter_;
  const QORJobOptions& options_;
  QORMirrorGuard guard_;
  std::unique_ptr<std::uint8_t[]> buffer_;  // one transfer block for the whole pass
  std::u16string source_;                   // reused path buffers
  std::u16string dest_;
  QORMirrorGuard::Parents parents_ = QORMirrorGuard::Parents::Real;
  bool rootMade_ = false;
};

}  // namespace

void CopyPass(QORJobState& job, double start, double end) {
  QORReporter& reporter = job.Reporter;
  reporter.SendProgress(ReportOverallProgress, start);
  CopyWalk walk(job);
  const std::int32_t count = job.MasterTree.ItemCount;
  QORDirTreeItem* const* const items = job.MasterTree.Sorted.Elements.get();
  std::uint64_t planned = 0;
  std::uint64_t plannedBytes = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (items[i]->Partner != nullptr || items[i]->IsDirectory()) continue;
    ++planned;
    plannedBytes += items[i]->Size();
  }
  reporter.SendCopyPlan(planned, plannedBytes);
  for (std::int32_t i = 0; i < count; ++i) {
    reporter.SendProgress(ReportOverallProgress, start + (end - start) * i / count);
    reporter.SendCurrentItem(u"");
    const QORDirTreeItem& item = *items[i];
    if (item.Partner != nullptr) continue;
    if (!walk.Copy(item)) return;  // a failed transfer ends the pass without its closing reports
  }
  reporter.SendProgress(ReportOverallProgress, end);
  reporter.SendCurrentItem(u"");
}
