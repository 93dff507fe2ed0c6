#include <errno.h>
#include <string.h>

#include "platform/name_conversion.h"
#include "platform/system_error.h"

std::u16string QORLastErrorText() { return QORErrorText(errno); }

int QORLastErrorCode() { return errno; }

std::u16string QORErrorText(int code) {
  if (code == 0) return {};
  return QORFromNativeName(strerror(code));
}
