// Names of the temporary entries the copy pass writes before it renames them
// over their destinations. A run that was killed can leave one behind; the
// next run recognises it by its name and removes it.
#pragma once

#include <string>
#include <string_view>

// A fresh name ".qormirror-" + 16 hexadecimal digits + ".tmp", unlikely to be
// met twice.
std::u16string QORTemporaryName();
// True for a name of that pattern.
bool QORIsTemporaryName(std::u16string_view name);

class QORFileSearchW;
// True when the search stands on a file under the name of a copy in progress.
// A directory or a link of that name was never made by a copy and stays an
// entry like any other.
bool QORIsLeftoverCopy(const QORFileSearchW& search);
