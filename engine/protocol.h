// The messages between the window and the worker: job requests on the request
// channel, reports on the report channel, each a tagged record.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class QORChannel;

enum JobType : std::int32_t {
  JobMirrorFull = 0,
  JobMirrorAppend = 1,
  JobCompare = 2,
  JobReset = 3,
  JobAfterCompareFull = 4,
  JobAfterCompareAppend = 5,
  JobSubtract = 6,
};

// Field numbers of a job request.
enum RequestField : std::int32_t {
  MasterDir = 0,
  MirrorDir = 1,
  CompareTypeField = 2,
  CaseSensitiveField = 3,
  DosTimeField = 4,
  // The exclusion patterns, one per line (QORKeptPatternsText). A request
  // without it excludes nothing.
  ExclusionsField = 5,
  // uint64, a QORDeletionLimit's packed form; absent: no limit.
  MaxDeleteField = 6,
  // int32, a QORSetAsidePlace: where the mirror entries a job deletes or
  // replaces go. Absent: they are deleted.
  SetAsideField = 7,
  // The versions folder, with SetAsideField EntriesToVersions.
  VersionsFolderField = 8,
  // int32: the run folders of the versions folder more than this many days
  // old are removed at the end of a run. Absent: they are all kept.
  KeepDaysField = 9,
  // Byte 1: every copy is read back from the disk and compared with its master.
  VerifyField = 10,
  // A full mirror that would delete more mirror entries than field 11 (uint64)
  // or more than field 12 percent of them (int32) stops after its scans and
  // asks (ReportDeletionQuestion). Absent: it never asks.
  AskAboveEntriesField = 11,
  AskAbovePercentField = 12,
  // int32: how many directories a scan reads at once (1 to 64; 1 reads one
  // after the other). Absent or 0: chosen from how long the first calls take.
  CallsInFlightField = 13,
};

// The most directories a scan reads at once.
constexpr std::int32_t kQORMaxCallsInFlight = 64;

// Where the mirror entries that a job deletes, and the old versions of the
// files it replaces, go.
enum QORSetAsidePlace : std::int32_t {
  EntriesDeleted = 0,
  EntriesToVersions = 1,  // a run folder of the versions folder
  EntriesToTrash = 2,     // the desktop's trash of the mirror's file system
};

// What becomes of the mirror entries a job deletes or replaces.
struct QORKeepOptions {
  std::int32_t Place = EntriesDeleted;  // a QORSetAsidePlace
  std::u16string VersionsFolder;        // with EntriesToVersions
  std::int32_t KeepDays = -1;           // run folders older are removed; -1: all kept

  friend bool operator==(const QORKeepOptions&, const QORKeepOptions&) = default;
};

enum ReportType : std::int32_t {
  ReportLogLine = 0,
  ReportCurrentItem = 1,
  ReportCompareHeld = 2,
  ReportRunning = 3,
  ReportOverallProgress = 4,
  ReportItemProgress = 5,
  // What the copy pass is about to write, sent once at its start: field 0 the
  // number of files and links (uint64), field 1 their bytes (uint64). Readers
  // that do not know it ignore it.
  ReportCopyPlan = 6,
  // Sent once by a compare job that ran its comparison, before its end text: field 0 a
  // byte, 1 when master and mirror differ (an entry on one side only, or a
  // pair that differs in content or in who may use it).
  ReportTreesDiffer = 7,
  // A full mirror waits for an answer before it deletes (ZB_Thread's
  // DeletionAnswer): field 0 the entries it would delete, field 1 their
  // bytes, field 2 the entries the mirror holds (each uint64).
  ReportDeletionQuestion = 8,
};

// Field numbers of a log-line report. The bytes field comes only with a copied
// file's line; readers that do not know it ignore it.
enum LogLineField : std::int32_t {
  LogLineText = 0,
  LogLineColour = 1,
  LogLineBytes = 2,  // uint64: the bytes the copy wrote
  // Flag 1: the job was refused before it touched either tree (the line says
  // why). Comes only with such a line.
  LogLineRefusal = 3,
  // int32, a LogLineKind: what the line records, for a caller that keeps
  // count of a job. Absent on the other lines: findings, errors (LogRed) and
  // a job's end text.
  LogLineKindField = 4,
  // Text: the system's reason for an error line ("No space left on device"),
  // kept apart from the line so that its leading text and path stay as they are.
  LogLineReason = 5,
};

// What a log line records, so that a caller counts a job's actions and tells
// how it ended without reading the line's text.
enum LogLineKind : std::int32_t {
  LineOther = 0,
  LineFileCopied = 1,   // comes with LogLineBytes
  LineLinkCreated = 2,  // comes with LogLineBytes
  LineFileDeleted = 3,
  LineDirectoryDeleted = 4,
  LineDirectoryCreated = 5,
  LineJobCanceled = 6,        // "Process canceled"
  LineInternalError = 7,      // "Internal Error"
  LineAttributesChanged = 8,  // bits, owner, group or ACL of an entry changed in place
  // The differences a comparison finds.
  LineMissingInMirror = 9,  // a master entry the mirror lacks
  LineOnlyInMirror = 10,    // "Not need - ": a mirror entry the master lacks
  LineDiffers = 11,         // a pair that differs (size, time, contents, target, attributes)
};

// Colour index of a log line.
enum LogColor : std::int32_t {
  LogWhite = 0,
  LogGreen = 1,
  LogKhaki = 2,
  LogPink = 3,
  LogYellow = 4,
  LogRed = 5,
  LogGrey = 6,
  LogOrange = 7,
};

enum CompareTypes : std::int32_t {
  CompareSize = 0,
  CompareSizeTime = 1,
  CompareSizeBinary = 2,
  CompareSizeTimeBinary = 3,
};

// How many mirror entries a full mirror may delete: a count, or a percentage
// of the entries the mirror holds. A full mirror that would delete more is
// refused after its scans, before it deletes or copies anything.
struct QORDeletionLimit {
  static constexpr std::uint64_t kNone = UINT64_MAX;
  std::uint64_t Value = kNone;
  bool Percent = false;  // Value is a percentage (0 to 100)

  bool Set() const { return Value != kNone; }
  // True when deleting entries of the mirror's mirrorEntries is more than allowed.
  bool Exceeded(std::uint64_t entries, std::uint64_t mirrorEntries) const;
  friend bool operator==(const QORDeletionLimit&, const QORDeletionLimit&) = default;
};

// When a full mirror asks before it deletes: when it would delete more than
// Entries mirror entries, or more than Percent percent of them.
struct QORDeletionQuestion {
  static constexpr std::uint64_t kNever = UINT64_MAX;
  std::uint64_t Entries = kNever;
  std::uint32_t Percent = 100;

  bool Set() const { return Entries != kNever || Percent < 100; }
  // True when deleting entries of the mirror's mirrorEntries calls for the question.
  bool Asked(std::uint64_t entries, std::uint64_t mirrorEntries) const;
  friend bool operator==(const QORDeletionQuestion&, const QORDeletionQuestion&) = default;
};

// What the window sends with every job but a reset.
struct QORJobRequest {
  std::u16string MasterDir;  // ends in one separator
  std::u16string MirrorDir;  // ends in one separator
  std::int32_t CompareType = CompareSizeTime;
  bool CaseSensitive = false;
  bool DosTime = false;
  // Entries left out of both trees (gitignore form, see engine/exclusions.h).
  std::vector<std::u16string> Exclusions;
  QORDeletionLimit MaxDelete;
  QORKeepOptions Keep;
  bool Verify = false;                    // every copy read back and compared with its master
  QORDeletionQuestion AskBeforeDeleting;  // the window's; never set: never asked
  std::int32_t CallsInFlight = 0;         // directories read at once; 0: chosen
};

// Window side: serialise all the fields and post them with the job type.
void SendJobRequest(QORChannel& requests, JobType type, const QORJobRequest& request);
// Window side: a reset carries no payload.
void SendResetRequest(QORChannel& requests);

struct QORChannelData;

// A count as the text a log line gives it.
std::u16string QORDecimalText(std::uint64_t value);

// Thrown inside the worker to unwind a cancelled job; nothing reads its content.
class QORUserCancel {};

// Worker side: the job options kept from one request to the next.
struct QORJobOptions {
  std::u16string MasterRoot;  // ends in one separator
  std::u16string MirrorRoot;  // ends in one separator
  std::int32_t CompareType = CompareSize;
  bool CaseSensitive = false;
  bool DosTime = false;
  std::vector<std::u16string> Exclusions;
  QORDeletionLimit MaxDelete;
  QORKeepOptions Keep;
  bool Verify = false;
  QORDeletionQuestion AskBeforeDeleting;
  std::int32_t CallsInFlight = 0;
};

// Worker side: stores every field of fields 0 to 4 that the payload carries; the
// others keep their values. The exclusions, the deletion limit and the fields
// from 7 on are the request's own: a request without them has none (nothing
// kept, nothing verified).
void ReadJobRequest(const QORChannelData& message, QORJobOptions& options);
// Worker side: the same for the mirror directory (field 1) and the fields
// that say how the mirror is written (6 and up), for the jobs that apply a
// kept compare result: the rest stays as the compare had it.
void ReadMirrorDir(const QORChannelData& message, QORJobOptions& options);

// Worker side: posts reports on the report channel. The Send operations with a
// cancel test throw QORUserCancel instead of sending while the cancel flag is
// set; they and ThrowIfCanceled are the only places where a job notices a
// cancellation. The Post operations never test it (the endings of a failed
// job use them).
//
// What the window would show the same way is not sent again: a current item
// equal to the last one sent, and (through SendProgressIfMoved) a progress
// fraction that leaves its bar where the last one put it. A job's first
// reports always go out.
class QORReporter {
 public:
  // Positions of the window's progress bars.
  static constexpr int kProgressSteps = 16384;

  QORReporter(QORChannel& reports, const std::atomic<std::uint8_t>& cancelRequested);

  void SendLogLine(std::u16string_view text, std::int32_t colour);
  // The line text + path, without building the joined text first.
  void SendLogLine(std::u16string_view text, std::u16string_view path, std::int32_t colour);
  // A line that records an action a caller counts.
  void SendLogLine(std::u16string_view text, std::u16string_view path, std::int32_t colour,
                   LogLineKind kind);
  // The same with the bytes a copy wrote.
  void SendLogLine(std::u16string_view text, std::u16string_view path, std::int32_t colour,
                   LogLineKind kind, std::uint64_t bytes);
  // An error line (red) with the system's reason for it; an empty reason is none.
  void SendErrorLine(std::u16string_view text, std::u16string_view path,
                     std::u16string_view reason);
  // The line that ends a job refused before it touched either tree: red, and
  // marked so that a caller can tell a refusal from a failure.
  void SendRefusal(std::u16string_view text, std::u16string_view path);
  // Sent unless it is the current item the window already shows.
  void SendCurrentItem(std::u16string_view text);
  // Always sent.
  void SendProgress(ReportType type, double fraction);
  // Sent when the bar of its type would move: its position in kProgressSteps
  // differs from that of the last fraction sent for the bar.
  void SendProgressIfMoved(ReportType type, double fraction);
  // Running and compare-held flags; ReportRunning also starts the reports of
  // a job afresh.
  void SendFlag(ReportType type, bool value);
  // Never tests the cancel flag: the pass's next report does.
  void SendCopyPlan(std::uint64_t items, std::uint64_t bytes);
  // ReportTreesDiffer; never tests the cancel flag either.
  void SendTreesDiffer(bool differ);
  // ReportDeletionQuestion.
  void SendDeletionQuestion(std::uint64_t entries, std::uint64_t bytes,
                            std::uint64_t mirrorEntries);
  // The cancel test alone, for loops that have nothing to report at every step.
  void ThrowIfCanceled() const;

  void PostLogLine(std::u16string_view text, std::int32_t colour, LogLineKind kind = LineOther);
  // The lines of what a pass has just done to an entry: the tree has it so
  // now, so they go out whatever the cancel flag holds (the next report with a
  // cancel test notices it).
  void PostLogLine(std::u16string_view text, std::u16string_view path, std::int32_t colour,
                   LogLineKind kind = LineOther);
  void PostLogLine(std::u16string_view text, std::u16string_view path, std::int32_t colour,
                   LogLineKind kind, std::uint64_t bytes);
  // SendErrorLine without the cancel test (the endings of a job use it).
  void PostErrorLine(std::u16string_view text, std::u16string_view path,
                     std::u16string_view reason);
  void PostCurrentItem(std::u16string_view text);
  void PostProgress(ReportType type, double fraction);
  // SendProgressIfMoved without the cancel test.
  void PostProgressIfMoved(ReportType type, double fraction);
  // ReportItemProgress of a file being copied: done of size bytes, carried
  // beside the fraction (fields 1 and 2) for a display that shows bytes.
  void SendItemBytesIfMoved(std::uint64_t done, std::uint64_t size);

 private:
  static constexpr std::int64_t kNoPosition = INT64_MIN;

  // What a log line carries beyond its text and colour.
  struct LineMarks {
    LogLineKind Kind = LineOther;
    const std::uint64_t* Bytes = nullptr;
    bool Refusal = false;
    std::u16string_view Reason{};
  };

  void WriteLogLine(std::u16string_view text, std::u16string_view path, std::int32_t colour,
                    const LineMarks& marks);
  // The payload is built in one reused buffer: the channel copies it on Post.
  void BeginRecord();
  void AddTextField(std::int32_t number, std::u16string_view first, std::u16string_view second);
  void AddField(std::int32_t number, const std::uint8_t* bytes, std::int32_t count);
  void Post(ReportType type);
  // A report of uint64 fields numbered from 0.
  void PostNumbers(ReportType type, std::initializer_list<std::uint64_t> numbers);
  std::int64_t& ShownPosition(ReportType type) {
    return type == ReportItemProgress ? itemPosition_ : overallPosition_;
  }

  QORChannel& reports_;
  const std::atomic<std::uint8_t>& cancelRequested_;
  std::vector<std::uint8_t> record_;
  // What the window shows from the reports sent so far in this job.
  std::u16string shownItem_;
  bool itemShown_ = false;
  std::int64_t overallPosition_ = kNoPosition;
  std::int64_t itemPosition_ = kNoPosition;
};
