// What the toolkit needs of a terminal: a place to present cells and a source
// of input. The toolkit composes frames itself; a backend only shows them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qb::forms {

constexpr int kRows = 25;
// The last row holds only the desktop, so a terminal of one row less shows
// all that matters.
constexpr int kLeastRows = kRows - 1;
constexpr int kCols = 80;
// Every row of the screen, as a set of rows (bit r for row r).
constexpr uint32_t kAllRows = (uint32_t{1} << kRows) - 1;
static_assert(kRows < 32, "a set of rows is the bits of one uint32_t");

// A terminal size as the messages give it: "80 x 24".
inline std::string SizeText(int columns, int rows) {
    return std::to_string(columns) + " x " + std::to_string(rows);
}

struct Cell {
    uint8_t ch = ' ';  // CP437 byte
    uint8_t fg = 7;    // 0..15
    uint8_t bg = 0;    // 0..15
    friend bool operator==(const Cell&, const Cell&) = default;
};

using Frame = Cell[kRows][kCols];

struct Input {
    // Stop: a stop signal (SIGINT, SIGTERM, SIGHUP) for the program to end by.
    enum class Type : uint8_t { None, Key, Mouse, Resize, Stop } type = Type::None;
    int code = 0;   // Key: key code (forms.h), Mouse: 1 left button, Stop: the signal
    int shift = 0;  // shift-state bits
    int row = 0, col = 0;  // Mouse: 0-based cell of the 80 x 25 screen
    bool doubleClick = false;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;  // give the terminal back; safe to call twice
    // True when the terminal holds at least 80 x 24 cells: the screen's last
    // row holds only the desktop, so a terminal of 24 rows shows all that counts.
    virtual bool Fits() = 0;
    // Show `frame`; `previous` is what was presented last (nullptr: nothing
    // is known, draw everything). Only changed cells need writing, and with
    // `previous` they lie in the rows of `rows` (bit r for row r) alone.
    virtual void Present(const Frame& frame, const Frame* previous, uint32_t rows) = 0;
    // Descriptor to poll for input, or -1.
    virtual int InputFd() = 0;
    // Take one input without blocking; false when none is ready.
    virtual bool ReadInput(Input& in) = 0;
};

std::unique_ptr<Backend> MakeTerminalBackend();

}  // namespace qb::forms
