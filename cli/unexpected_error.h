// The last resort of the command line: an error that escapes the run.
#pragma once

#include <exception>

// Writes "Internal error" and the error's message on standard error and ends
// the process at once with exit code 3, without waiting for a job that runs
// and without a log file.
[[noreturn]] void QOREndOnUnexpectedError(std::exception_ptr error);
