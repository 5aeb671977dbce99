// Terminal descriptions from the terminal database: the strings the
// backend writes and the key sequences the terminal sends.
#pragma once

#include <string>
#include <string_view>

#include "platform/forms/terminal_input.h"

namespace qb::forms::terminfo {

// A terminal type between double quotes, its control bytes escaped: the
// type comes from outside and may be shown on a terminal.
std::string Quoted(std::string_view name);

// Whether the terminal database describes terminal type `name`.
bool Known(const char* name, int fd);
// Whether it describes it as one whose cursor can be placed anywhere (not a
// printing terminal, nor "dumb").
bool CanPlaceCursor(const char* name, int fd);

// What the backend uses of one terminal type. Strings are without padding
// (a pseudo-terminal or emulator needs none) and empty where the terminal
// has no such capability.
struct Description {
    std::string clear;           // home the cursor and clear the screen
    std::string sgr0;            // all attributes off (leaves the line-drawing set, too)
    std::string bold, reverse, underline;
    std::string foreground[16];  // colour n as foreground (first `colors` of them)
    std::string background[16];
    int colors = 0;              // 0 (monochrome), 8 or 16
    std::string acsOn, acsOff;   // into and out of the line-drawing set
    std::string acsMap;          // pairs: VT100 line-drawing key, the terminal's character
    std::string enterScreen, leaveScreen;  // the alternate screen; empty: none
    std::string keypadOn, keypadOff;
    std::string cursorOff, cursorOn;
    std::string mouseOn, mouseOff;
    bool cursorAddress = false;  // the cursor can be placed anywhere
    bool lastCellScrolls = false;  // writing the bottom right cell scrolls the screen
    KeyTable keys;               // key sequences of the description

    // The database entry itself, which Cup fills in: the library's handle of
    // it (owned by whoever loaded it; copies only borrow it) and its cursor
    // address, unfilled.
    void* entry = nullptr;
    const char* cup = nullptr;
    bool cupAnsi = false;        // the ECMA-48 form, CSI row ; column H counted from 1
};

// Loads the description of `name` into `out`, which then owns the database
// entry. False when the database has none.
bool Load(const char* name, int fd, Description& out);
// Lets go of the entry `d` owns.
void Unload(Description& d);
// The cursor to 0-based (row, col) on the terminal `d` describes.
std::string Cup(const Description& d, int row, int col);

}  // namespace qb::forms::terminfo
