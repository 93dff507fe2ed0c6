/*
 * On POSIX the last error is errno. Its text is the program's own wording or strerror's, converted
 * to wide text.
 */
#include <errno.h>
#include <string.h>

#include "platform/name_conversion.h"
#include "platform/system_error.h"

std::u16string QORLastErrorText() { return QORErrorText(errno); }

int QORLastErrorCode() { return errno; }

void QORSetLastErrorCode(int code) { errno = code; }

std::u16string QORErrorText(int code) {
  // 0 means no error, so it yields empty text.
  if (code == 0) return {};
  if (std::u16string own = QOROwnErrorText(code); !own.empty()) return own;
  return QORFromNativeName(strerror(code));
}
