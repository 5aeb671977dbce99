// Terminal output: frames of cells turned into the bytes that show them on
// one kind of terminal. It writes nothing itself; the backend sends what it
// gives in one write().
//
// - The 80 x 25 screen sits centred in a larger terminal; in a smaller one
//   the cells that fit are drawn (rows and columns from the top left).
// - Given the frame shown before, only the cells that differ are written;
//   without it, the terminal is cleared (the blank around the screen in the
//   terminal's own colours) and every cell is written. The caller keeps the
//   frame shown before: this is the only comparison of frames on the way to
//   the terminal.
// - Colours: 16 as they are; with 8, bright foregrounds bold and bright
//   backgrounds as their dark colour; with none, light backgrounds in
//   reverse video, coloured foregrounds (access letters) underlined, bright
//   ones bold, and shadows (dark grey on black) dark blanks.
// - Glyphs: Unicode in a UTF-8 locale, otherwise the terminal's line-drawing
//   set and ASCII stand-ins; never a control byte of the cell's own.
// - The attributes and the cursor position are remembered from one frame to
//   the next; Forget() after anything else wrote to the terminal.
#pragma once

#include <string>
#include <string_view>

#include "platform/forms.h"
#include "platform/forms/backend.h"
#include "platform/forms/terminal_terminfo.h"

namespace qb::forms {

class TerminalOutput {
public:
    TerminalOutput(const terminfo::Description& terminal, bool unicode);

    // The terminal's size in rows and columns.
    void SetSize(int lines, int columns);
    int Top() const { return top_; }
    int Left() const { return left_; }

    // Appends the bytes that show `frame`; `previous` is what the terminal
    // shows now, nullptr when that is not known. With `previous`, only the
    // rows of `rows` (bit r for row r) are looked at: the others are as shown.
    void Draw(const Frame& frame, const Frame* previous, uint32_t rows, std::string& out);
    // Appends the bytes that clear the terminal and show `lines` centred on
    // it, in the terminal's own colours.
    void Notice(const std::string* lines, int count, std::string& out);
    // What the terminal's attributes and cursor are is not known any more.
    void Forget();

private:
    void MoveTo(int row, int col, std::string& out);
    void Style(const Cell& cell, std::string& out);
    void Glyph(uint8_t ch, std::string& out);
    void Clear(std::string& out);
    std::string StyleText(int fg, int bg) const;

    terminfo::Description terminal_;
    bool sgr0LeavesAcs_ = false;

    // Per byte: its text, and whether it is drawn from the line-drawing set.
    std::string glyph_[256];
    bool acs_[256] = {};
    // Per foreground and background: the attributes and colours that show
    // them, starting from all attributes off.
    std::string style_[16][16];

    int lines_ = kRows, columns_ = kCols;
    int top_ = 0, left_ = 0;

    // What the terminal is in now; -1: not known.
    int styleNow_ = -1;  // fg * 16 + bg
    int acsNow_ = -1;    // 1 in the line-drawing set
    int row_ = -1, col_ = -1;
};

}  // namespace qb::forms
