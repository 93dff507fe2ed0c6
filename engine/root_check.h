// The one rule every job's two roots obey: they are two directories, and
// neither lies inside the other. Otherwise a full mirror would delete the
// master, or copy it into itself run after run.
#pragma once

#include <string_view>

// Why master and mirror may not be used together; empty when they lie apart.
std::u16string_view QORRootsRefusal(std::u16string_view master, std::u16string_view mirror);
