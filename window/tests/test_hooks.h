// Faults for the tests of the window's unexpected-error handler, and one who
// answers its box.
// Compiled only into qormirror_testhooks, never into the program itself.
//
//   QOR_TEST_FAULT_AT       object name of the control that fails, at a test
//                           event posted to it 100 ms after the start;
//                           "(unnamed)" for an object without a name
//   QOR_TEST_FAULT_MESSAGE  the message of the exception
//   QOR_TEST_FAULT_KIND     "std" (default): std::runtime_error; "other": not a
//                           standard exception
//   QOR_TEST_ANSWER_ERROR_BOX=1  shows the error box even on a platform that
//                           shows nothing, prints it on standard output and
//                           presses its button
#pragma once

class TZB_Mirror;

void QORInstallTestHooks(TZB_Mirror& form);
