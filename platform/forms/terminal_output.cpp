#include "platform/forms/terminal_output.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "platform/forms/cp437_glyphs.h"

namespace qb::forms {
namespace {

// Palette order of the cells (black, blue, green, cyan, red, magenta, brown,
// light grey) to the terminal's ANSI order; +8 is the bright half of both.
constexpr int kCgaToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Cells compared at once within a changed row.
constexpr int kRun = 8;

// Backgrounds shown in reverse video where there are no colours: light
// grey, white, cyan and the bright light colours.
bool LightBackground(int bg) { return bg == 3 || bg == 7 || bg == 10 || bg == 11 || bg == 14 || bg == 15; }

// A foreground that is neither black, grey nor white.
bool Chromatic(int fg) { return (fg & 7) != 0 && (fg & 7) != 7; }

// Dark grey on black: what a shadow leaves of the cells under it.
bool Shadow(const Cell& cell) { return (cell.fg & 15) == 8 && (cell.bg & 15) == 0; }

}  // namespace

TerminalOutput::TerminalOutput(const terminfo::Description& terminal, bool unicode) : terminal_(terminal) {
    sgr0LeavesAcs_ = !terminal_.acsOff.empty() && terminal_.sgr0.find(terminal_.acsOff) != std::string::npos;
    for (int b = 0; b < 256; ++b) {
        uint8_t byte = uint8_t(b);
        char32_t u = cp437::ToUnicode(byte);
        char key = cp437::AcsKey(byte);
        size_t at = std::string::npos;
        if (!unicode && key != '\0' && !terminal_.acsOn.empty()) {
            // The description says which character of its set draws each
            // line-drawing key; a key it does not list gets the stand-in.
            for (size_t i = 0; i + 1 < terminal_.acsMap.size(); i += 2) {
                if (terminal_.acsMap[i] == key) at = i + 1;
            }
        }
        if (unicode && wcwidth(wchar_t(u)) == 1) {
            cp437::AppendUtf8(glyph_[b], u);
        } else if (at != std::string::npos && uint8_t(terminal_.acsMap[at]) > 32 &&
                   uint8_t(terminal_.acsMap[at]) < 127) {
            glyph_[b] = terminal_.acsMap[at];
            acs_[b] = true;
        } else {
            glyph_[b] = cp437::ToAscii(byte);
        }
    }
    for (int fg = 0; fg < 16; ++fg) {
        for (int bg = 0; bg < 16; ++bg) style_[fg][bg] = StyleText(fg, bg);
    }
}

std::string TerminalOutput::StyleText(int fg, int bg) const {
    const terminfo::Description& t = terminal_;
    std::string s = t.sgr0;
    if (t.colors == 16) {
        s += t.foreground[kCgaToAnsi[fg & 7] + (fg & 8)];
        s += t.background[kCgaToAnsi[bg & 7] + (bg & 8)];
    } else if (t.colors == 8) {
        if (fg & 8) s += t.bold;
        s += t.foreground[kCgaToAnsi[fg & 7]];
        s += t.background[kCgaToAnsi[bg & 7]];
    } else {
        // Without colours: light backgrounds in reverse video, dark ones
        // normal; a foreground in a colour of its own (access letters, values)
        // underlined, or reversed against its background where the terminal
        // cannot underline; bright ones bold (highlights, the focus).
        bool reversed = LightBackground(bg);
        if (Chromatic(fg)) {
            if (!t.underline.empty()) {
                s += t.underline;
            } else {
                reversed = !reversed;
            }
        }
        if (fg > 8) s += t.bold;
        if (reversed) s += t.reverse;
    }
    return s;
}

void TerminalOutput::SetSize(int lines, int columns) {
    lines_ = lines;
    columns_ = columns;
    top_ = lines > kRows ? (lines - kRows) / 2 : 0;
    left_ = columns > kCols ? (columns - kCols) / 2 : 0;
}

void TerminalOutput::Forget() {
    styleNow_ = -1;
    acsNow_ = -1;
    row_ = col_ = -1;
}

void TerminalOutput::MoveTo(int row, int col, std::string& out) {
    if (row == row_ && col == col_) return;
    out += terminfo::Cup(terminal_, row, col);
    row_ = row;
    col_ = col;
}

void TerminalOutput::Style(const Cell& cell, std::string& out) {
    int fg = cell.fg & 15, bg = cell.bg & 15;
    int style = fg * 16 + bg;
    if (style == styleNow_) return;
    if (styleNow_ >= 0 && terminal_.colors == 16) {
        // Sixteen colours take no attributes: only the colour that changed
        // is sent, and the line-drawing set stays as it is.
        if (fg != styleNow_ / 16) out += terminal_.foreground[kCgaToAnsi[fg & 7] + (fg & 8)];
        if (bg != styleNow_ % 16) out += terminal_.background[kCgaToAnsi[bg & 7] + (bg & 8)];
        styleNow_ = style;
        return;
    }
    out += style_[fg][bg];
    styleNow_ = style;
    if (sgr0LeavesAcs_) {
        acsNow_ = 0;
    } else if (!terminal_.sgr0.empty()) {
        acsNow_ = -1;
    }
}

void TerminalOutput::Glyph(uint8_t ch, std::string& out) {
    int acs = acs_[ch] ? 1 : 0;
    if (acs != acsNow_) {
        out += acs ? terminal_.acsOn : terminal_.acsOff;
        acsNow_ = acs;
    }
    out += glyph_[ch];
}

void TerminalOutput::Clear(std::string& out) {
    out += terminal_.sgr0;
    out += terminal_.clear;
    styleNow_ = -1;
    acsNow_ = sgr0LeavesAcs_ ? 0 : -1;
    row_ = col_ = 0;  // clearing homes the cursor
}

void TerminalOutput::Draw(const Frame& frame, const Frame* previous, uint32_t rows, std::string& out) {
    if (previous == nullptr) Clear(out);
    // The columns of the screen that the terminal has.
    const int shownCols = std::min(kCols, columns_ - left_);
    for (int r = 0; r < kRows; ++r) {
        int y = top_ + r;
        if (y >= lines_) break;
        // Most rows of a frame are as they were, and most of a changed row:
        // one comparison passes a row, one more a run of kRun cells.
        if (previous != nullptr && ((rows & (uint32_t{1} << r)) == 0 ||
                                    std::memcmp(frame[r], (*previous)[r], sizeof frame[r]) == 0))
            continue;
        for (int c = 0; c < shownCols; ++c) {
            if (previous != nullptr && c % kRun == 0 && c + kRun <= shownCols &&
                std::memcmp(&frame[r][c], &(*previous)[r][c], sizeof(Cell) * kRun) == 0) {
                c += kRun - 1;
                continue;
            }
            int x = left_ + c;
            const Cell& cell = frame[r][c];
            if (previous != nullptr && cell == (*previous)[r][c]) continue;
            // Where writing the last cell scrolls the terminal, it stays blank.
            if (terminal_.lastCellScrolls && y == lines_ - 1 && x == columns_ - 1) continue;
            MoveTo(y, x, out);
            if (terminal_.colors == 0 && Shadow(cell)) {
                // Without colours a shadow would show the text under it as
                // it is: it is drawn dark instead.
                Style(Cell{' ', 7, 0}, out);
                Glyph(' ', out);
            } else {
                Style(cell, out);
                Glyph(cell.ch, out);
            }
            // Past the last column the terminal waits to wrap: the next cell
            // needs an explicit move.
            col_ = x + 1 < columns_ ? x + 1 : -1;
        }
    }
}

void TerminalOutput::Notice(const std::string* lines, int count, std::string& out) {
    Clear(out);
    int first = lines_ > count ? (lines_ - count) / 2 : 0;
    for (int i = 0; i < count && first + i < lines_; ++i) {
        std::string_view text = lines[i];
        if (int(text.size()) > columns_) text = text.substr(0, size_t(columns_));
        int width = int(text.size());
        int x = columns_ > width ? (columns_ - width) / 2 : 0;
        if (terminal_.lastCellScrolls && first + i == lines_ - 1 && x + width == columns_) --width;
        MoveTo(first + i, x, out);
        out.append(text.substr(0, size_t(width)));
        row_ = col_ = -1;
    }
}

}  // namespace qb::forms
