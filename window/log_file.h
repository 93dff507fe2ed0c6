// The log as a text file: the byte-order mark FF FE, then every line in
// UTF-16LE followed by CR LF. Nothing else: no header, no colours, no times.
// The file is valid UTF-16: a lone surrogate (a byte of a name that is not
// UTF-8) is written as the text "\xHH" (see printable_text.h).
#pragma once

#include <string_view>

#include "core/log_store.h"

// Creates or replaces the file. False when it could not be created or a
// write fell short; the caller decides whether to say so.
bool QORWriteLogFile(std::u16string_view fileName, const QORListItems& lines);
