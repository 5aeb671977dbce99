// The plain text screen: what shows while the window display is hidden, and
// what setting 7 = 0 copies as the desktop image. Print writes bytes at the
// cursor in the text colours, wraps at column 80 and scrolls at the bottom;
// CR LF, CR or LF moves to the start of the next row.
#include <cstring>

#include "platform/errors.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms {
namespace {

void TextChanged() {
    if (!detail::Tk().displayShown) detail::MarkDirty();
}

void NewLine() {
    detail::Toolkit& tk = detail::Tk();
    tk.cursorCol = 0;
    if (++tk.cursorRow < kRows) return;
    tk.cursorRow = kRows - 1;
    std::memmove(&tk.text[0], &tk.text[1], sizeof(Cell) * kCols * (kRows - 1));
    for (Cell& c : tk.text[kRows - 1]) c = Cell{' ', tk.textFore, tk.textBack};
}

}  // namespace

void Cls() {
    detail::Toolkit& tk = detail::Tk();
    for (auto& row : tk.text)
        for (Cell& c : row) c = Cell{' ', tk.textFore, tk.textBack};
    tk.cursorRow = tk.cursorCol = 0;
    TextChanged();
}

void Locate(int row, int column) {
    if (row < 1 || row > kRows || column < 1 || column > kCols)
        throw Error(kErrIllegalFunctionCall, "cursor position " + std::to_string(row) + "," + std::to_string(column));
    detail::Toolkit& tk = detail::Tk();
    tk.cursorRow = row - 1;
    tk.cursorCol = column - 1;
}

void SetTextColor(int fore, int back) {
    if (fore < 0 || fore > 15 || back < 0 || back > 15)
        throw Error(kErrIllegalFunctionCall, "text colour out of range");
    detail::Toolkit& tk = detail::Tk();
    tk.textFore = static_cast<uint8_t>(fore);
    tk.textBack = static_cast<uint8_t>(back);
}

void Print(std::string_view text) {
    detail::Toolkit& tk = detail::Tk();
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '\r' || ch == '\n') {
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            NewLine();
            continue;
        }
        if (tk.cursorCol >= kCols) NewLine();
        tk.text[tk.cursorRow][tk.cursorCol++] = Cell{static_cast<uint8_t>(ch), tk.textFore, tk.textBack};
    }
    if (!text.empty()) TextChanged();
}

int ScreenRows() { return kRows; }
int ScreenColumns() { return kCols; }

void HideDisplay() {
    detail::Toolkit& tk = detail::Tk();
    if (!tk.displayShown) return;
    tk.displayShown = false;
    detail::ClosePopup();
    detail::MarkDirty();
}

void ShowDisplay() {
    detail::Toolkit& tk = detail::Tk();
    if (tk.backend && !tk.backend->Fits())
        throw Error(kErrIllegalFunctionCall, "the terminal is smaller than 80 x 24");
    if (tk.displayShown) return;
    tk.displayShown = true;
    detail::MarkDirty();
}

bool DisplayShown() { return detail::Tk().displayShown; }

}  // namespace qb::forms
