#include <errno.h>
#include <string.h>

#include "platform/name_conversion.h"
#include "platform/system_error.h"

std::u16string QORLastErrorText() {
  const int error = errno;
  return QORFromNativeName(strerror(error));
}
