// On a console, text is written as UTF-16 through the console's own call, so
// that every character shows whatever the console's code page; elsewhere (a
// file, a pipe) the UTF-8 bytes are written as they are.
#include <io.h>
#include <windows.h>

#include <string>

#include "platform/console.h"
#include "platform/name_conversion.h"

namespace {

constexpr int kDefaultColumns = 80;

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool IsConsole(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(HandleOf(fd), &mode) != 0;
}

}  // namespace

QORConsole::QORConsole(int fd) : fd_(fd), terminal_(IsConsole(fd)) {}

QORConsole QORConsole::StandardError() { return QORConsole(_fileno(stderr)); }

int QORConsole::Columns() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (terminal_ && GetConsoleScreenBufferInfo(HandleOf(fd_), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return kDefaultColumns;
}

void QORConsole::Write(std::string_view bytes) const {
  const HANDLE handle = HandleOf(fd_);
  if (handle == INVALID_HANDLE_VALUE) return;
  if (terminal_) {
    const std::u16string text = QORFromNativeName(bytes);  // UTF-8 to UTF-16
    const auto* units = reinterpret_cast<const wchar_t*>(text.data());
    for (std::size_t left = text.size(); left > 0;) {
      DWORD written = 0;
      if (!WriteConsoleW(handle, units, static_cast<DWORD>(left), &written, nullptr) ||
          written == 0) {
        return;
      }
      units += written;
      left -= written;
    }
    return;
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    bytes.remove_prefix(written);
  }
}

// Windows has no wcwidth: the ranges of combining marks and of wide (East
// Asian) characters that a console shows as such.
int QORColumnsOf(char32_t codePoint) {
  struct Range {
    char32_t First;
    char32_t Last;
  };
  static constexpr Range kCombining[] = {
      {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},  {0x064B, 0x065F},
      {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},  {0x200B, 0x200F},
      {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF}};
  static constexpr Range kWide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
                                    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
                                    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
                                    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
                                    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
  for (const Range& range : kCombining) {
    if (codePoint >= range.First && codePoint <= range.Last) return 0;
  }
  for (const Range& range : kWide) {
    if (codePoint >= range.First && codePoint <= range.Last) return 2;
  }
  return 1;
}
