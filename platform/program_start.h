// Starting another program of this installation in place of the running one.
#pragma once

#include <string>
#include <string_view>

// Runs the program at path in place of this process, with the same
// parameters (argv, ending in a null pointer; argv[0] stays the name the
// program was started under). Returns only when that fails: the reason.
std::u16string QORReplaceWithProgram(std::u16string_view path, char** argv);
