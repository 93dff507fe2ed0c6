#include "platform/executable_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/name_conversion.h"

namespace {

TEST(ExecutablePath, NamesThisVeryProgram) {
  const std::u16string path = QORExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), u'/');
  const std::u16string suffix = u"/executable_path_test";
  ASSERT_GE(path.size(), suffix.size());
  EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);
  struct stat named {};
  struct stat running {};
  ASSERT_EQ(stat(QORToNativeName(path).c_str(), &named), 0);
  ASSERT_EQ(stat("/proc/self/exe", &running), 0);
  EXPECT_EQ(named.st_ino, running.st_ino);
  EXPECT_EQ(named.st_dev, running.st_dev);
}

}  // namespace
