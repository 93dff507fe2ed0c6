/*
 * On Windows the last error is the thread's GetLastError value. Its text is the program's own
 * wording, else the system's message with its ending trimmed, else a numbered fallback.
 */
#include <windows.h>

#include <string>

#include "platform/system_error.h"

std::u16string QORLastErrorText() { return QORErrorText(QORLastErrorCode()); }

int QORLastErrorCode() { return static_cast<int>(GetLastError()); }

void QORSetLastErrorCode(int code) { SetLastError(static_cast<DWORD>(code)); }

std::u16string QORErrorText(int code) {
  if (code == 0) return {};
  if (std::u16string own = QOROwnErrorText(code); !own.empty()) return own;
  const auto error = static_cast<DWORD>(code);
  wchar_t* message = nullptr;
  // With the allocate flag the system makes the buffer, so the pointer's address is passed as the
  // buffer and LocalFree releases it.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::u16string text;
  if (length > 0 && message != nullptr) text.assign(message, message + length);
  LocalFree(message);
  // The system ends its messages with a full stop and a line break.
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ' ||
                           text.back() == u'.')) {
    text.pop_back();
  }
  // Reached when the system has no message or trimming left nothing. The digits are ASCII, so
  // widening each char is exact.
  if (text.empty()) {
    const std::string number = std::to_string(error);
    text = u"System error " + std::u16string(number.begin(), number.end());
  }
  return text;
}
