// What an unattended run records about itself: the line that opens its log
// and the JSON object /SUMMARY=JSON prints at its end.
#pragma once

#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "control/job_report.h"
#include "control/job_tally.h"
#include "platform/local_time.h"

// The run as its log's first line names it:
// "qormirror 1.4.0 - Mirror (full) - /data/ onto /backup/ - options /MODE=2 -q
// - started 2026-12-14 03:05:09" ("options none" without any).
std::u16string QORRunHeaderLine(const QORCommandLine& line, std::u16string_view master,
                                std::u16string_view mirror, const QORLocalTime& started);

// "finished", "refused", "cancelled" or "internal error".
const char* QORJobEndingName(QORJobEnding ending);

// How the run ended, as its summary says it.
struct QORRunResult {
  QORJobEnding Ending = QORJobEnding::Finished;
  const QORJobTally& Tally;
  double Seconds = 0;
  int ExitCode = 0;
};

// One JSON object on one line:
// {"job":"full","master":"/data/","mirror":"/backup/","options":["/MODE=2"],
//  "result":"finished","copied":3,"deleted":1,"created":0,"changed":0,"failed":0,
//  "bytes":1234,"seconds":0.52,"exit_code":0}
// Texts are written as the log writes them (control/printable_text.h: a byte
// of a name that is not UTF-8 is the text \xHH), then escaped for JSON, so
// the object is valid UTF-8 and valid JSON whatever the names.
std::string QORRunSummaryJson(const QORCommandLine& line, std::u16string_view master,
                              std::u16string_view mirror, const QORRunResult& result);
