// Faults and a stand-in for a user in an unattended run, for the tests of
// what the run does then. Compiled only into qormirror_testhooks, never into
// the program itself.
//
//   QOR_TEST_FAULT_AT=JobStarted  a report handler fails when the job starts
//   QOR_TEST_FAULT_MESSAGE        the message of that failure
//   QOR_TEST_FAULT_KIND           "std" (default): std::runtime_error; "other":
//                                 not a standard exception
//   QOR_TEST_KEEP_CANCELLING=1    the job is cancelled at every report while
//                                 it runs, as by a user who keeps asking
#pragma once

class QORJobController;

void QORInstallRunTestHooks(QORJobController& controller);
