/*
 * Single code points fold through ICU directly; out-of-range values pass through unchanged.
 */
#include <unicode/uchar.h>

#include "platform/case_fold.h"

char32_t QORFoldCase(char32_t c) {
  if (c > 0x10FFFF) return c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}
