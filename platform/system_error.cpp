/*
 * Turns this program's own refusal codes into fixed English text. Both platforms' QORErrorText ask
 * here before asking the host.
 */
#include "platform/system_error.h"

std::u16string QOROwnErrorText(int code) {
  switch (code) {
    case kQORErrorNotRegularFile:
      return u"Not a regular file";
    case kQORErrorIsLink:
      return u"Is a symbolic link";
    case kQORErrorIsDirectory:
      return u"Is a directory";
    case kQORErrorNotDirectory:
      return u"Not a directory";
    case kQORErrorChanged:
      return u"Changed since it was listed";
    case kQORErrorNotLink:
      return u"Not a symbolic link";
    case kQORErrorSameFile:
      return u"Is the file being copied";
    // Host codes and 0 end here; the empty result sends the caller on to the host's message.
    default:
      return {};
  }
}
