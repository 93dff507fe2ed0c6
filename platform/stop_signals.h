// SIGINT, SIGTERM and SIGHUP (Ctrl+C, systemctl stop, a time-out, a closed
// terminal) ask the program to stop as the Cancel button does. The handler
// only notes them; the report loop serves the request.
//
// One stop may arrive more than once: timeout(1) sends its signal to the
// program and then again to the program's process group, which holds the
// program. So a signal within a second of the first is the same stop. A
// signal a second or more after the first (a person pressing Ctrl+C again)
// ends the process at once with the signal's default action: a temporary
// file of the copy then stays behind, and the next run removes it.
#pragma once

// Installs the handler for each of them that the program was not started
// with ignored; call once, before any other thread starts.
void QORInstallStopSignals();

// True once a stop signal has arrived.
bool QORStopRequested();
