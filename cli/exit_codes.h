// The exit codes of the program, which scripts test.
#pragma once

inline constexpr int kQORExitFinished = 0;  // no error line
inline constexpr int kQORExitErrors = 1;    // error lines, or no log file could be written
inline constexpr int kQORExitRefused = 2;   // refused, or the command line was not understood
inline constexpr int kQORExitStopped = 3;   // cancelled by a signal, or an internal error
inline constexpr int kQORExitDiffer = 4;    // a compare found master and mirror different
