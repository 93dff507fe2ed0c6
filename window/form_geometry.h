// Size arithmetic of the form: design values are given at 96 DPI.
#pragma once

#include <algorithm>

inline constexpr int kQORDesignDpi = 96;

// dpi x value / 96 in integers, the quotient truncated.
constexpr int QORScaleToDpi(int value, int dpi) { return dpi * value / kQORDesignDpi; }

// Width of each directory pane on a panel of the given width: half of it less
// two pixels, so a gap of 4 or 5 pixels stays between the panes.
constexpr int QORPaneWidth(int panelWidth) { return std::max(0, panelWidth / 2 - 2); }
