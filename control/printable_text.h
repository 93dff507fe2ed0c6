// Texts made fit for strict readers and safe to show: a log file read as
// UTF-16, a line on a terminal read as UTF-8, a row of the window's log.
//
// Escaped, so that no name can break or forge a line:
// - a control character (U+0000 to U+001F, U+007F) as "\n", "\r", "\t" or "\xHH";
// - the line and paragraph separators U+2028 and U+2029 as "\u2028", "\u2029";
// - a name byte that is not UTF-8, held as the lone surrogate U+DC80..U+DCFF
//   (see platform/name_conversion.h), as "\xHH" of that byte;
// - any other lone surrogate as "\uXXXX".
// Everything else, surrogate pairs included, stays as it is.
#pragma once

#include <string>
#include <string_view>

std::u16string QORPrintableText(std::u16string_view text);

// The printable text as UTF-8.
std::string QORPrintableUtf8(std::u16string_view text);

// True when QORPrintableText would change the text.
bool QORNeedsEscape(std::u16string_view text);
