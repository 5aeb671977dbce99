#include "ui/splash.h"

#include <cmath>
#include <string>

#include "core/app_state.h"
#include "platform/forms.h"

namespace qb {

const int kScreenColors[18] = {
    4,    // 0 access-key letters: red
    7,    // 1 active border background: light grey
    0,    // 2 active border foreground: black
    1,    // 3 shadow: on
    0,    // 4 button text: black
    3,    // 5 desktop background: cyan
    7,    // 6 desktop foreground: light grey
    177,  // 7 desktop fill: medium shade
    8,    // 8 disabled items: dark grey
    15,   // 9 menu background: white
    0,    // 10 menu foreground: black
    0,    // 11 selected menu entry background: black
    7,    // 12 selected menu entry foreground: light grey
    7,    // 13 scroll-bar background: light grey
    0,    // 14 scroll-bar foreground: black
    1,    // 15 three-dimensional buttons: on
    1,    // 16 title bar background: blue
    14,   // 17 title bar foreground: yellow
};

// "QUILLBEAM" in letters three cells wide, one blank between them.
// clang-format off
const char kLogoRows[7][kLogoWidth + 1] = {
    "  ### # # ### #   #   ##  ###  #  # #  ",
    "  # # # #  #  #   #   # # #   # # ###  ",
    "  # # # #  #  #   #   ##  ##  ### ###  ",
    "  # # # #  #  #   #   # # #   # # # #  ",
    "  ### ### ### ### ### ##  ### # # # #  ",
    "    #                                  ",
    "  ###################################  ",
};
// clang-format on

namespace {

// Text colours of the logo's rows: green, green, yellow, yellow, brown, red, red.
constexpr int kLogoColors[7] = {2, 2, 14, 14, 6, 4, 4};
constexpr char kFullBlock = static_cast<char>(219);

void PrintCentred(int row, const std::string& text) {
    forms::Locate(row, CentredColumn(text.size()));
    forms::Print(text);
}

}  // namespace

int CentredColumn(std::size_t length) {
    return static_cast<int>(std::nearbyint((80.0 - static_cast<double>(length)) / 2.0));
}

void ApplyScreenColors() {
    for (int index = 0; index < 18; ++index) forms::SetAppearance(index, kScreenColors[index]);
}

void ShowSplash() {
    // 1-3. The plain text screen, cleared.
    forms::HideDisplay();
    forms::Cls();
    forms::DoEvents();
    // 4. The logo, each cell doubled: rows 9 to 15, columns 1 to 78.
    int row = 9;
    const int column = (80 - 2 * 39) / 2;
    for (int r = 0; r < 7; ++r) {
        forms::SetTextColor(kLogoColors[r], 0);
        forms::Locate(row, column);
        std::string cells;
        for (const char* p = kLogoRows[r]; *p != '\0'; ++p) {
            char glyph = *p == '#' ? kFullBlock : ' ';
            cells += glyph;
            cells += glyph;
        }
        forms::Print(cells);
        ++row;
    }
    // 5-8. Version and notices, light grey, from row 17.
    forms::SetTextColor(7, 0);
    PrintCentred(17, std::string("Quillbeam for DOS Version ") + kVersionText);
    PrintCentred(18, kMakerNotice);
    PrintCentred(19, kSecondNotice);
    // 9-11. The text screen becomes the desktop; windows show again.
    forms::SetAppearance(7, 0);
    forms::ShowDisplay();
    forms::DoEvents();
}

}  // namespace qb
