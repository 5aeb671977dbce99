// Picture box: an optional single-line border around an inner area of
// ScaleHeight x ScaleWidth cells that keeps what was printed into it. Print
// writes from (CurrentX, CurrentY) on one row, without a line break, clipped
// at the inner edge, and moves CurrentX past the text even where it was cut.
#include <algorithm>

#include "platform/errors.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms {
namespace detail {

// A picture's content lives in c.picture, a row-major array of picRows x picCols cells that
// survives between frames. PictureResize rebuilds that array for a new size, PictureFill and
// PicturePrint write into it, and DrawPicture merely copies it to the canvas. The public calls go
// through PictureOf, which refuses other kinds, and then mark the screen dirty. PictureResize and
// PictureFill do not mark it, so their callers must.
int PictureRows(const Control& c) { return std::max(0, c.borderStyle ? c.height - 2 : c.height); }
int PictureCols(const Control& c) { return std::max(0, c.borderStyle ? c.width - 2 : c.width); }

// Keeps the overlapping top left part of the old picture and gives new cells the current colours.
void PictureResize(const Win& w, Control& c) {
    int rows = PictureRows(c), cols = PictureCols(c);
    if (rows == c.picRows && cols == c.picCols && c.picture.size() == size_t(rows * cols)) return;
    Cell blank{' ', static_cast<uint8_t>(ForeOf(w, c) & 15), static_cast<uint8_t>(BackOf(w, c) & 15)};
    std::vector<Cell> cells(size_t(rows * cols), blank);
    // The source is indexed by the old width and the target by the new one, so picCols may change
    // only after this copy. Growing from 3 to 5 columns moves row 1, column 2 from index 5 to
    // index 7.
    for (int r = 0; r < std::min(rows, c.picRows); ++r)
        for (int col = 0; col < std::min(cols, c.picCols); ++col)
            cells[size_t(r * cols + col)] = c.picture[size_t(r * c.picCols + col)];
    c.picture.swap(cells);
    c.picRows = rows;
    c.picCols = cols;
}

void PictureFill(const Win& w, Control& c) {
    Cell blank{' ', static_cast<uint8_t>(ForeOf(w, c) & 15), static_cast<uint8_t>(BackOf(w, c) & 15)};
    std::fill(c.picture.begin(), c.picture.end(), blank);
}

namespace {

void DrawPicture(Canvas& cv, const Win& w, const Control& c) {
    Rect r = ControlRect(w, c);
    int back = BackOf(w, c), fore = ForeOf(w, c);
    if (c.borderStyle != 0) {
        cv.Box(r, fore, back, w.focus == c.number);
        r = Rect{r.top + 1, r.left + 1, r.height - 2, r.width - 2};
    }
    // Clipping does not shift the origin: Put still takes the same coordinates as the unclipped
    // canvas.
    Canvas inner = cv.Clipped(r);
    for (int row = 0; row < c.picRows; ++row)
        for (int col = 0; col < c.picCols; ++col) {
            const Cell& cell = c.picture[size_t(row * c.picCols + col)];
            inner.Put(r.top + row, r.left + col, cell.ch, cell.fg, cell.bg);
        }
}

// A double click posts DblClick alone, without a Click beside it.
void ClickPicture(Win& w, Control& c, int, int, bool doubleClick) {
    if (CanFocus(w, c)) MoveFocus(w, c.number);
    Post(w.handle, c.number, doubleClick ? Event::DblClick : Event::Click);
}

Control& PictureOf(Ctl ctl) {
    Control& c = GetCtl(ctl);
    if (c.kind != Kind::PictureBox) throw Error(kErrIllegalFunctionCall, "not a picture box");
    return c;
}

}  // namespace

const KindOps kPictureOps{.focusable = true, .container = true, .draw = DrawPicture, .key = nullptr,
                          .click = ClickPicture};

}  // namespace detail

void PictureClear(Ctl ctl) {
    detail::Control& c = detail::PictureOf(ctl);
    const detail::Win& w = detail::GetWin(ctl.window);
    detail::PictureFill(w, c);
    c.currentX = c.currentY = 0;
    detail::MarkDamaged(w, c);
}

void PicturePrint(Ctl ctl, std::string_view text) {
    detail::Control& c = detail::PictureOf(ctl);
    const detail::Win& w = detail::GetWin(ctl.window);
    uint8_t fore = static_cast<uint8_t>(detail::ForeOf(w, c) & 15);
    uint8_t back = static_cast<uint8_t>(detail::BackOf(w, c) & 15);
    bool rowInside = c.currentY >= 0 && c.currentY < c.picRows;
    bool changed = false;
    for (char ch : text) {
        if (rowInside && c.currentX >= 0 && c.currentX < c.picCols) {
            Cell& cell = c.picture[size_t(c.currentY * c.picCols + c.currentX)];
            Cell printed{static_cast<uint8_t>(ch), fore, back};
            changed = changed || !(cell == printed);
            cell = printed;
        }
        ++c.currentX;
    }
    // Printing what a picture already shows (a progress bar drawn again at
    // the same length) leaves the screen as it is.
    if (changed) detail::MarkDamaged(w, c);
}

}  // namespace qb::forms
