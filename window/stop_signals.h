// SIGINT, SIGTERM and SIGHUP (Ctrl+C, systemctl stop, a time-out, a closed
// terminal) ask the program to stop as the Cancel button does. The handler
// only counts them; the report pump serves the request on the window thread.
// A second signal, while the first is still being served, ends the process at
// once with the signal's default action: a temporary file of the copy then
// stays behind, and the next run removes it.
#pragma once

// Installs the handler for each of them that the program was not started
// with ignored; call once, before any other thread starts.
void QORInstallStopSignals();

// How many stop signals have arrived so far.
int QORStopSignalCount();
