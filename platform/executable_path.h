// Full path of the running executable.
#pragma once

#include <string>

// Empty when the host cannot tell.
std::u16string QORExecutablePath();
