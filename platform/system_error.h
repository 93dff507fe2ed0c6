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
