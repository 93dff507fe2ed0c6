// Faults and a user stand-in for the tests of the unexpected-error handler.
// Compiled only into qormirror_testhooks, never into the program itself.
//
//   QOR_TEST_FAULT_AT       object name of the control that fails; "(unnamed)"
//                           for an object without a name
//   QOR_TEST_FAULT_ON       "posted" (default): a test event posted 100 ms after
//                           the start; "enabled": the control's next enabled change
//   QOR_TEST_FAULT_MESSAGE  the message of the exception
//   QOR_TEST_FAULT_KIND     "std" (default): std::runtime_error; "other": not a
//                           standard exception
//   QOR_TEST_ANSWER_ERROR_BOX=1  shows the error box even on a platform that
//                           shows nothing, prints it on standard output and
//                           presses its button
//   QOR_TEST_KEEP_PRESSING  object name of a button a user keeps pressing
//                           whenever it is enabled
#pragma once

class TZB_Mirror;

void QORInstallTestHooks(TZB_Mirror& form);
