#include <windows.h>

#include <cstdint>

#include "platform/local_time.h"

namespace {

QORLocalTime FromSystemTime(const SYSTEMTIME& time) {
  QORLocalTime local;
  local.Year = time.wYear;
  local.Month = time.wMonth;
  local.DayOfWeek = time.wDayOfWeek;
  local.Day = time.wDay;
  local.Hour = time.wHour;
  local.Minute = time.wMinute;
  local.Second = time.wSecond;
  local.Milliseconds = time.wMilliseconds;
  return local;
}

}  // namespace

// The offset from UTC that applied at that instant (its daylight-saving rule
// of that date), not the one of today as FileTimeToLocalFileTime would take.
bool QORFileTimeToLocalTime(std::uint64_t fileTime, QORLocalTime* out) {
  FILETIME utc;
  utc.dwLowDateTime = static_cast<DWORD>(fileTime);
  utc.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  SYSTEMTIME universal;
  SYSTEMTIME local;
  if (!FileTimeToSystemTime(&utc, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
    return false;
  }
  *out = FromSystemTime(local);
  return true;
}

QORLocalTime QORLocalTimeNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return FromSystemTime(now);
}
