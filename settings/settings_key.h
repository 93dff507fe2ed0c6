// The built-in key of the settings file's digest.
#pragma once

#include "settings/digest.h"

// Sets crypt up with the generator start value that seals every settings file.
void QORSetupSettingsDigest(QORCrypt& crypt);
