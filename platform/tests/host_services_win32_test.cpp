// The host services of an unattended run on Windows: the state folder, the
// system's reason for a failure, a console that is a file, and the columns of
// characters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/state_folder.h"
#include "platform/system_error.h"

namespace {

// LOCALAPPDATA as each case sets it, put back afterwards.
class HostServicesWindows : public ::testing::Test {
 protected:
  void TearDown() override { SetEnvironmentVariableW(L"LOCALAPPDATA", saved_.c_str()); }

 private:
  std::wstring saved_ = [] {
    wchar_t value[32768] = {};
    GetEnvironmentVariableW(L"LOCALAPPDATA", value, 32768);
    return std::wstring(value);
  }();
};

TEST_F(HostServicesWindows, TheStateFolderIsTheUsersLocalApplicationData) {
  const struct {
    const wchar_t* Variable;  // null: unset
    std::u16string Folder;
  } kCases[] = {
      {L"C:\\Users\\me\\AppData\\Local", u"C:\\Users\\me\\AppData\\Local\\QOR Mirror\\"},
      {L"D:\\data\\", u"D:\\data\\QOR Mirror\\"},
      {L"\\\\server\\home\\me", u"\\\\server\\home\\me\\QOR Mirror\\"},
      {L"relative\\folder", u""},  // would follow the current directory
      {L"", u""},
      {nullptr, u""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Variable == nullptr ? "unset"
                                       : std::string(c.Variable, c.Variable + wcslen(c.Variable)));
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", c.Variable) || c.Variable == nullptr);
    EXPECT_EQ(QORStateFolder(), c.Folder);
  }
}

TEST_F(HostServicesWindows, TheReasonOfAFailureIsTheSystemsMessage) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  const std::u16string notFound = QORLastErrorText();
  SetLastError(ERROR_ACCESS_DENIED);
  const std::u16string denied = QORLastErrorText();
  EXPECT_FALSE(notFound.empty());
  EXPECT_NE(notFound, denied);
  for (const std::u16string& text : {notFound, denied}) {
    EXPECT_FALSE(text.ends_with(u"\n") || text.ends_with(u".") || text.ends_with(u" "));
  }
  SetLastError(0x2FFFFFFF);  // no message for it: its number
  EXPECT_EQ(QORLastErrorText(), u"System error 805306367");
}

// Redirected to a file, the console is no terminal: 80 columns, and the UTF-8
// bytes land as they are.
TEST_F(HostServicesWindows, AConsoleThatIsAFileGetsTheBytes) {
  char path[MAX_PATH];
  char folder[MAX_PATH];
  ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
  ASSERT_NE(GetTempFileNameA(folder, "qor", 0, path), 0u);
  const int fd = _open(path, _O_WRONLY | _O_BINARY | _O_TRUNC);
  ASSERT_GE(fd, 0);
  {
    const QORConsole console(fd);
    EXPECT_FALSE(console.IsTerminal());
    EXPECT_EQ(console.Columns(), 80);
    console.Write("caf\xC3\xA9 \xE4\xB8\xAD\n");
  }
  _close(fd);
  std::FILE* const file = std::fopen(path, "rb");
  ASSERT_NE(file, nullptr);
  char buffer[64] = {};
  const std::size_t length = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  DeleteFileA(path);
  EXPECT_EQ(std::string(buffer, length), "caf\xC3\xA9 \xE4\xB8\xAD\n");

  EXPECT_EQ(QORColumnsOf(U'a'), 1);
  EXPECT_EQ(QORColumnsOf(U'\u0301'), 0);  // a combining accent
  EXPECT_EQ(QORColumnsOf(U'\u4E2D'), 2);  // a CJK ideograph
  EXPECT_EQ(QORColumnsOf(U'\uAC00'), 2);  // a Hangul syllable
}

}  // namespace
