// The messages between the window and the worker: job requests on the request
// channel, reports on the report channel, each a tagged record.
#pragma once

#include <cstdint>
#include <string>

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
};

enum ReportType : std::int32_t {
  ReportLogLine = 0,
  ReportCurrentItem = 1,
  ReportCompareHeld = 2,
  ReportRunning = 3,
  ReportOverallProgress = 4,
  ReportItemProgress = 5,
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

// What the window sends with every job but a reset.
struct QORJobRequest {
  std::u16string MasterDir;  // ends in one separator
  std::u16string MirrorDir;  // ends in one separator
  std::int32_t CompareType = CompareSizeTime;
  bool CaseSensitive = false;
  bool DosTime = false;
};

// Window side: serialise all five fields and post them with the job type.
void SendJobRequest(QORChannel& requests, JobType type, const QORJobRequest& request);
// Window side: a reset carries no payload.
void SendResetRequest(QORChannel& requests);
