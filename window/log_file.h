// The log as a text file: the byte-order mark FF FE, then every line in
// UTF-16LE followed by CR LF. Nothing else: no header, no colours, no times.
#pragma once

#include <string_view>

#include "core/log_store.h"

// Creates or replaces the file. A file that cannot be created is skipped
// without a word; failed writes are not detected.
void QORWriteLogFile(std::u16string_view fileName, const QORListItems& lines);
