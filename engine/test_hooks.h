// Steps of the passes where a test of a race acts at the exact moment: it
// swaps an entry for a link right there, or asks for a cancellation. Only the
// engine built for the tests (with QOR_TEST_HOOKS) has them; in the program
// each call is an empty inline function.
#pragma once

#include <string_view>

enum class QORTestStep {
  MasterFileOpen,         // a master file is about to be opened (master relative name)
  MirrorEntryRemoval,     // the removal pass is about to remove a mirror entry
  MirrorDirectoryChange,  // a mirror directory is about to be given its master's access
  MirrorFileCreation,     // a copy is about to be made in the mirror (the file's name)
  CopyFlushed,            // a long copy is on the disk and about to take its name
};

#ifdef QOR_TEST_HOOKS
#include <functional>

using QORTestHook = std::function<void(QORTestStep step, std::u16string_view relativeName)>;
// Installed before a job starts and removed (with an empty hook) after it ends;
// called on whichever thread reaches the step.
void QORSetTestHook(QORTestHook hook);
void QORTestPoint(QORTestStep step, std::u16string_view relativeName);
#else
inline void QORTestPoint(QORTestStep, std::u16string_view) {}
#endif
