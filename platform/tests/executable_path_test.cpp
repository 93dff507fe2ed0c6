/*
 * Checks that QORExecutablePath names the running test binary: an absolute path ending in the
 * test's own file name, the same file the system reports for the process.
 */
#include "platform/executable_path.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>

#include "platform/name_conversion.h"
#endif

namespace {

#ifdef _WIN32
// The system's own record of the process image, asked another way.
TEST(ExecutablePath, NamesThisVeryProgram) {
  const std::u16string path = QORExecutablePath();
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path.substr(1, 2), u":\\");
  const std::u16string suffix = u"\\executable_path_test.exe";
  ASSERT_GE(path.size(), suffix.size());
  EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);
  wchar_t image[32768];
  // The size goes in as the buffer length and comes back as the characters written, which the
  // comparison below uses.
  DWORD length = 32768;
  ASSERT_TRUE(QueryFullProcessImageNameW(GetCurrentProcess(), 0, image, &length));
  // Compared ignoring case, as Windows file names are; -1 lets the first string run to its
  // terminator.
  EXPECT_EQ(CompareStringOrdinal(reinterpret_cast<const wchar_t*>(path.c_str()), -1, image,
                                 static_cast<int>(length), TRUE),
            CSTR_EQUAL);
}
#else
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
  // Same inode on the same device is the same file, however the two paths are spelled.
  EXPECT_EQ(named.st_ino, running.st_ino);
  EXPECT_EQ(named.st_dev, running.st_dev);
}
#endif

}  // namespace
