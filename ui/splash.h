// The screen's look for the whole run: appearance settings and the splash
// screen that becomes the desktop behind the main window.
#pragma once

#include <string_view>

namespace qb {

void ApplyScreenColors();
void ShowSplash();

// The value of each appearance setting, index 0 to 17.
extern const int kScreenColors[18];

// The logo: 7 rows of kLogoWidth (39) cells, '#' a block, ' ' a blank.
inline constexpr int kLogoWidth = 39;
extern const char kLogoRows[7][kLogoWidth + 1];

// Column (1-based) where a text of `length` starts when centred on 80 columns.
int CentredColumn(std::size_t length);

}  // namespace qb
