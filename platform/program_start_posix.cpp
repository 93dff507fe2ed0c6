/*
 * Replaces the process through execv, so any return at all means execv failed.
 */
#include <unistd.h>

#include "platform/name_conversion.h"
#include "platform/program_start.h"
#include "platform/system_error.h"

std::u16string QORReplaceWithProgram(std::u16string_view path, char** argv) {
  execv(QORToNativeName(path).c_str(), argv);
  return QORLastErrorText();
}
