// How the program meets its host before any job or window exists.
#pragma once

#include <string>
#include <vector>

// The engine reports a failing write (a full disk, a file-size limit, a closed
// pipe) as an error of that write; the host must not end the process for it.
void QORIgnoreWriteFailureSignals();

// True when there is a display to show the window on, or the user chose the
// window's platform (QT_QPA_PLATFORM).
bool QORDisplayAvailable();

// The program's arguments after its name, as the user gave them. On POSIX
// they are argv's bytes (platform/name_conversion.h); on Windows, whose argv
// holds only what the code page can spell, they come from the wide command line.
std::vector<std::u16string> QORProgramArguments(int argc, const char* const* argv);
