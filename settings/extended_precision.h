// The arithmetic of the settings digest's generator, chosen by the build: the
// x87 where the compiler has an 80-bit long double, exact software arithmetic
// where it has none (QOR_EXTENDED_IN_SOFTWARE). Both give the same bits.
#pragma once

#if QOR_EXTENDED_IN_SOFTWARE
#include "settings/extended_software.h"
using QORExtended = QORSoftwareExtended;
#else
#include "settings/extended_x87.h"
using QORExtended = QORX87Extended;
#endif
