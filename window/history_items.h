// A combo box's item list as a directory history, newest first.
#pragma once

#include "settings/settings_file.h"

class QComboBox;

QORHistory QORComboHistory(const QComboBox& combo);
// Replaces the items; the text in the combo box's edit field stays as it is.
void QORSetComboHistory(QComboBox& combo, const QORHistory& entries);
