// Texts made fit for strict readers: a log file read as UTF-16, a line on a
// terminal read as UTF-8. A name byte that is not UTF-8 is held as the lone
// surrogate U+DC80..U+DCFF (see platform/name_conversion.h); it becomes the
// text "\xHH" of that byte. Any other lone surrogate becomes "\uXXXX".
// Surrogate pairs stay as they are.
#pragma once

#include <string>
#include <string_view>

std::u16string QORPrintableText(std::u16string_view text);

// The printable text as UTF-8.
std::string QORPrintableUtf8(std::u16string_view text);

// True when the text holds a lone surrogate, so QORPrintableText would change it.
bool QORHasLoneSurrogate(std::u16string_view text);
