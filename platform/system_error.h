// The host's reason for the last failed system call, as text.
#pragma once

#include <string>

// "Permission denied", "No space left on device", ...
std::u16string QORLastErrorText();

// The code of the last failed system call (errno, GetLastError), to be told
// later or on another thread with QORErrorText; 0 is none.
int QORLastErrorCode();
// The text of a code; empty for 0.
std::u16string QORErrorText(int code);

// Codes of this program's own, for a call that refuses an entry where no
// system call failed: the entry is not what the call needs. They lie where no
// host puts codes of its own (Windows leaves bit 29 to programs; errno
// values stay far below it), and QORErrorText tells them in words.
inline constexpr int kQORErrorNotRegularFile = 0x20000001;  // a FIFO, socket or device
inline constexpr int kQORErrorIsLink = 0x20000002;          // a symbolic link
inline constexpr int kQORErrorIsDirectory = 0x20000003;
inline constexpr int kQORErrorNotDirectory = 0x20000004;
inline constexpr int kQORErrorChanged = 0x20000005;  // another file since it was listed
inline constexpr int kQORErrorNotLink = 0x20000006;
inline constexpr int kQORErrorSameFile = 0x20000007;  // the very file it would replace

// Makes code the last error of this thread, as a failed call would
// (QORLastErrorCode gives it back).
void QORSetLastErrorCode(int code);

// The text of one of the codes above; empty for any other code.
std::u16string QOROwnErrorText(int code);
