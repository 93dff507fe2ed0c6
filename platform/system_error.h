// The host's reason for the last failed system call, as text.
#pragma once

#include <string>

// "Permission denied", "No space left on device", ...
std::u16string QORLastErrorText();
