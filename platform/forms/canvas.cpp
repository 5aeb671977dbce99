// Drawing into a frame through a clipping rectangle. Cells hold bytes; no
// byte is interpreted here (a backend maps every byte to a glyph).
#include <algorithm>

#include "platform/forms/toolkit_state.h"

namespace qb::forms::detail {
namespace {
// Every write to the frame ends in Put, Fill or Shade, and each of these keeps to the clip, which
// the constructor has already cut down to the screen. Text, CaptionText and Box go cell by cell
// through Put, ShadowOf through Shade, so callers may pass positions that lie partly or wholly
// outside. A canvas keeps only a pointer to its frame, so the frame must outlive it.
constexpr uint8_t kHorizontal = 196, kVertical = 179;
constexpr uint8_t kTopLeft = 218, kTopRight = 191, kBottomLeft = 192, kBottomRight = 217;
constexpr uint8_t kDHorizontal = 205, kDVertical = 186;
constexpr uint8_t kDTopLeft = 201, kDTopRight = 187, kDBottomLeft = 200, kDBottomRight = 188;

// Keeps the low four bits, so 16 wraps to 0 and -1 becomes 15.
uint8_t Colour(int c) { return static_cast<uint8_t>(c & 15); }
}  // namespace

Canvas::Canvas(Frame& frame, Rect clip) : frame_(&frame), clip_(clip.Intersect({0, 0, kRows, kCols})) {}

void Canvas::Row(int row, int from, int to, uint8_t ch, int fore, int back) {
    if (row < clip_.top || row >= clip_.Bottom()) return;
    from = std::max(from, clip_.left);
    to = std::min(to, clip_.Right());
    for (int col = from; col < to; ++col) (*frame_)[row][col] = Cell{ch, Colour(fore), Colour(back)};
}

void Canvas::Column(int col, int from, int to, uint8_t ch, int fore, int back) {
    if (col < clip_.left || col >= clip_.Right()) return;
    from = std::max(from, clip_.top);
    to = std::min(to, clip_.Bottom());
    for (int row = from; row < to; ++row) (*frame_)[row][col] = Cell{ch, Colour(fore), Colour(back)};
}

void Canvas::Fill(const Rect& r, uint8_t ch, int fore, int back) {
    Rect a = r.Intersect(clip_);
    for (int row = a.top; row < a.Bottom(); ++row)
        for (int col = a.left; col < a.Right(); ++col)
            (*frame_)[row][col] = Cell{ch, Colour(fore), Colour(back)};
}

int Canvas::Text(int row, int col, std::string_view text, int fore, int back) {
    // The column advances for clipped cells too: five characters from column 10 return 15 however
    // few of them showed.
    for (char ch : text) Put(row, col++, static_cast<uint8_t>(ch), fore, back);
    return col;
}

void Canvas::CaptionText(int row, int col, const Caption& cap, int fore, int back, bool disabled) {
    const int* s = Tk().settings;
    if (disabled) fore = s[kSetDisabled];
    for (size_t i = 0; i < cap.text.size(); ++i) {
        // Without an access key accessPos is negative and matches no index.
        bool access = !disabled && int(i) == cap.accessPos;
        Put(row, col + int(i), static_cast<uint8_t>(cap.text[i]), access ? s[kSetAccessKey] : fore, back);
    }
}

void Canvas::Box(const Rect& r, int fore, int back, bool doubleLine) {
    if (r.Empty()) return;
    uint8_t h = doubleLine ? kDHorizontal : kHorizontal, v = doubleLine ? kDVertical : kVertical;
    int bottom = r.Bottom() - 1, right = r.Right() - 1;
    // The sides, then the corners over them (a box one cell high or wide
    // ends up with the later corners, as drawn in this order).
    Row(r.top, r.left + 1, right, h, fore, back);
    Row(bottom, r.left + 1, right, h, fore, back);
    Column(r.left, r.top + 1, bottom, v, fore, back);
    Column(right, r.top + 1, bottom, v, fore, back);
    Put(r.top, r.left, doubleLine ? kDTopLeft : kTopLeft, fore, back);
    Put(r.top, right, doubleLine ? kDTopRight : kTopRight, fore, back);
    Put(bottom, r.left, doubleLine ? kDBottomLeft : kBottomLeft, fore, back);
    Put(bottom, right, doubleLine ? kDBottomRight : kBottomRight, fore, back);
}

void Canvas::ShadowOf(const Rect& box) {
    // For a box at row 2, column 10, 5 high and 20 wide, this strip covers rows 3 to 7 of columns
    // 30 and 31, the next one row 7 from column 12 to 31. The shared cells are shaded twice
    // without harm, since Shade sets fixed colours.
    Shade(Rect{box.top + 1, box.Right(), box.height, 2});
    Shade(Rect{box.Bottom(), box.left + 2, 1, box.width});
}

void Canvas::Shade(const Rect& r) {
    Rect a = r.Intersect(clip_);
    for (int row = a.top; row < a.Bottom(); ++row)
        for (int col = a.left; col < a.Right(); ++col) {
            // The character stays, so what lies under a shadow remains legible.
            Cell& cell = (*frame_)[row][col];
            cell.fg = 8;
            cell.bg = 0;
        }
}

}  // namespace qb::forms::detail
