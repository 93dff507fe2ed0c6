/*
 * Backs the console with POSIX calls: isatty decides terminal mode once at construction,
 * TIOCGWINSZ gives the current width, and wcwidth counts columns under the current locale.
 */
#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

#include "platform/console.h"

namespace {

constexpr int kDefaultColumns = 80;

}  // namespace

QORConsole::QORConsole(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

QORConsole QORConsole::StandardError() { return QORConsole(STDERR_FILENO); }

int QORConsole::Columns() const {
  winsize size{};
  if (terminal_ && ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

void QORConsole::Write(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    // A call interrupted by a signal is retried; a zero return or any other error gives up
    // silently.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

int QORColumnsOf(char32_t codePoint) {
  const int columns = wcwidth(static_cast<wchar_t>(codePoint));
  return columns < 0 ? 1 : columns;
}
