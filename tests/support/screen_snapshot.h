// Literal snapshots of the screen, compared with the files in tests/snapshots
// that a reviewer reads: NAME.txt holds the 25 rows of 80 glyphs as UTF-8
// text (box lines, shades and blocks as their Unicode forms), NAME.colours
// the foreground and the background of every cell as one hex digit of the
// toolkit's own 16 colours (what the toolkit composes, before a terminal
// maps them), row for row under the text.
//
// QB_UPDATE_SNAPSHOTS=1 writes the files instead of comparing them
// (tools/update-snapshots runs the snapshot tests so and shows the diff).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/forms/backend.h"

namespace qb::testing {

struct Snapshot {
    std::vector<forms::Cell> cells;  // kRows x kCols, row by row; empty: none taken

    bool empty() const { return cells.empty(); }
    const forms::Cell& At(int row, int col) const { return cells[size_t(row * forms::kCols + col)]; }
    std::string Text() const;     // the .txt file
    std::string Colours() const;  // the .colours file
    std::string Row(int row) const;
    // Every occurrence of the cell bytes `from` becomes `to` (as many
    // bytes): for what differs from run to run, such as a temporary
    // folder's name.
    void Replace(const std::string& from, const std::string& to);
};

// What the terminal shows now: the frame the toolkit presented last.
Snapshot PresentedScreen();
// The pending changes drawn first, then what the terminal shows.
Snapshot CurrentScreen();
// True when every change has been drawn: what the terminal shows is the
// toolkit's current state.
bool ScreenUpToDate();

// Compares `shot` with tests/snapshots/NAME.txt and NAME.colours (a failure
// names each differing row), or writes them when QB_UPDATE_SNAPSHOTS=1.
void ExpectSnapshot(const std::string& name, const Snapshot& shot);

}  // namespace qb::testing
