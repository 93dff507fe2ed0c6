// The log as a text file: the byte-order mark FF FE, then every line in
// UTF-16LE followed by CR LF. Nothing else: no header, no colours, no times.
// Each line is written as QORPrintableText gives it (printable_text.h): the
// file is valid UTF-16, and no name can break a line or forge one.
#pragma once

#include <string>
#include <string_view>

#include "core/log_store.h"

// Creates the file, or replaces the content of the regular file there (the
// log saved under a name the user chose). False when it could not be created
// or a write fell short; the caller decides whether to say so.
bool QORWriteLogFile(std::u16string_view fileName, const QORListItems& lines);

// The line between two runs' logs in one file.
inline constexpr std::u16string_view kQORLogSeparator =
    u"------------------------------------------------------------";

// Adds the log at the end of the file the user named: after the separator
// line when the file holds something, with the byte-order mark when it is new
// or empty. False, with the system's reason in why, when it could not be
// opened or a write fell short.
bool QORAppendLogFile(std::u16string_view fileName, const QORListItems& lines, std::u16string& why);

enum class QORNewLogFile {
  Written,    // the whole log is in a file that did not exist before
  NameTaken,  // an entry of some kind holds the name; nothing was written
  Failed,     // it could not be created, or a write fell short
};

// Writes the log to a file that does not exist yet: an existing file is
// never opened, let alone truncated. why: the system's reason when it fails.
QORNewLogFile QORWriteNewLogFile(std::u16string_view fileName, const QORListItems& lines,
                                 std::u16string& why);
