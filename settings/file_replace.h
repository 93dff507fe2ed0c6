// Putting a finished file in place of another in one step.
#pragma once

#include <string_view>

// Renames source over target, which is replaced if it exists; readers see
// either the old or the new file, never a part of one. False when it fails.
bool QORReplaceFile(std::u16string_view source, std::u16string_view target);
