// A folder of the user's own, outside any tree a job works on.
#pragma once

#include <string>
#include <string_view>

// Creates folder and its missing parents with mode 0700. False, with the
// reason in why, when it is not a directory afterwards.
bool QORMakePrivateFolders(std::u16string_view folder, std::u16string& why);
