/*
 * Builds the internal-error text; a name that is present but empty still yields "Internal error at
 * - ".
 */
#include "control/internal_error.h"

std::u16string QORInternalErrorText(std::optional<std::u16string_view> objectName,
                                    std::u16string_view message) {
  std::u16string text = u"Internal error";
  if (objectName) {
    text += u" at - ";
    text += *objectName;
  }
  text += u'\n';
  text += message;
  return text;
}
