// Test helpers of the versions folder and the trash: handles on directories,
// what is at a path, and local times.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fs/file_ops.h"
#include "platform/local_time.h"

namespace qor_test {

// A handle on the directory at path, as the passes hold one.
inline QORScopedFile DirectoryHandle(const std::string& path) {
  return QORScopedFile(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The status of the entry at path itself.
inline struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

// The target of the link at path, or "<no link>".
inline std::string LinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  return length < 0 ? std::string("<no link>")
                    : std::string(target, static_cast<std::size_t>(length));
}

inline QORLocalTime LocalTimeAt(int year, int month, int day, int hour, int minute, int second) {
  QORLocalTime time;
  time.Year = static_cast<std::uint16_t>(year);
  time.Month = static_cast<std::uint16_t>(month);
  time.Day = static_cast<std::uint16_t>(day);
  time.Hour = static_cast<std::uint16_t>(hour);
  time.Minute = static_cast<std::uint16_t>(minute);
  time.Second = static_cast<std::uint16_t>(second);
  return time;
}

}  // namespace qor_test
