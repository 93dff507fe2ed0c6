#include "platform/program_environment.h"

// Windows ends no process for a failing write: the write's call reports it.
void QORIgnoreWriteFailureSignals() {}

// An interactive session always has a desktop to show the window on.
bool QORDisplayAvailable() { return true; }
