/*
 * Renames source over target with the C library's rename; true on success.
 */
#include <cstdio>

#include "platform/name_conversion.h"
#include "settings/file_replace.h"

bool QORReplaceFile(std::u16string_view source, std::u16string_view target) {
  return std::rename(QORToNativeName(source).c_str(), QORToNativeName(target).c_str()) == 0;
}
