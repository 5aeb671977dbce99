/*
 * Turns the toolkit's frame of character cells into text and compares it with stored files.
 * PresentedScreen copies the last presented frame into a Snapshot, so Replace can edit the copy
 * without touching the toolkit. ExpectSnapshot renders the copy twice, as glyphs and as colour
 * digits, and CompareOrWrite checks each text against its file or overwrites the file, as the
 * environment says. Mismatches are recorded as test failures rather than thrown, so the caller
 * goes on.
 */
#include "support/screen_snapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "platform/forms/toolkit_state.h"

namespace qb::testing {
namespace {

using forms::kCols;
using forms::kRows;

// Part of the compared text: changing a word here makes the stored .colours files differ until
// they are written anew.
constexpr const char* kColourHeader =
    "Colours of each cell, one hex digit: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown,\n"
    "7 light grey, 8 dark grey, 9 light blue, a light green, b light cyan, c light red, d light magenta,\n"
    "e yellow, f white.\n";

// The mask keeps the index within the 16 digits: 17 gives '1'.
char Hex(int colour) { return "0123456789abcdef"[colour & 15]; }

std::string SnapshotPath(const std::string& name, const char* extension) {
    return std::string(QB_SOURCE_DIR) + "/tests/snapshots/" + name + extension;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every line that differs, numbered from 0, as a reviewer reads it.
std::string LineDiff(const std::string& expected, const std::string& actual) {
    std::vector<std::string> want = Lines(expected), got = Lines(actual);
    std::string out;
    // Runs to the longer text, so missing and surplus lines both show, against "(none)".
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        std::string w = i < want.size() ? want[i] : "(none)", g = i < got.size() ? got[i] : "(none)";
        if (w != g) out += "line " + std::to_string(i) + "\n  expected |" + w + "|\n  actual   |" + g + "|\n";
    }
    return out;
}

void CompareOrWrite(const std::string& path, const std::string& actual) {
    const char* update = std::getenv("QB_UPDATE_SNAPSHOTS");
    // Only the exact value "1" writes; "0" or an empty value still compares.
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
        return;
    }
    // Tested apart because ReadFile gives "" for a missing file, which would show up as a
    // difference in every line.
    if (!std::filesystem::exists(path)) {
        ADD_FAILURE() << path << " does not exist; tools/update-snapshots writes it";
        return;
    }
    std::string expected = ReadFile(path);
    // Compared as a bool so that a failure prints only the differing lines, not both texts whole.
    EXPECT_TRUE(expected == actual) << path << " differs (tools/update-snapshots writes it anew):\n"
                                    << LineDiff(expected, actual);
}

Snapshot FromFrame(const forms::Frame& frame) {
    Snapshot shot;
    // Row by row, the order At relies on: cell (r, c) lies at r * kCols + c.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) shot.cells.push_back(frame[r][c]);
    return shot;
}

}  // namespace

std::string Snapshot::Row(int row) const {
    std::string out;
    for (int c = 0; c < kCols; ++c) out += forms::headless::Glyph(At(row, c).ch);
    return out;
}

std::string Snapshot::Text() const {
    std::string out;
    for (int r = 0; r < kRows; ++r) out += Row(r) + "\n";
    return out;
}

std::string Snapshot::Colours() const {
    std::string out = kColourHeader;
    for (bool fore : {true, false}) {
        out += fore ? "foreground\n" : "background\n";
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kCols; ++c) out += Hex(fore ? At(r, c).fg : At(r, c).bg);
            out += '\n';
        }
    }
    return out;
}

void Snapshot::Replace(const std::string& from, const std::string& to) {
    // Matched on the cells' bytes, so that a name is found whatever glyphs it holds.
    if (from.empty() || from.size() != to.size()) {
        ADD_FAILURE() << "a replacement keeps the number of cells: |" << from << "| |" << to << "|";
        return;
    }
    for (int r = 0; r < kRows; ++r) {
        // A match never runs over the end of a row: with 80 columns and 5 bytes the last start
        // tried is column 75.
        for (int c = 0; c + int(from.size()) <= kCols; ++c) {
            bool match = true;
            for (size_t i = 0; match && i < from.size(); ++i)
                match = At(r, c + int(i)).ch == static_cast<uint8_t>(from[i]);
            if (!match) continue;
            // Only the character changes; the cell keeps its colours, so Colours gives the same
            // text as before.
            for (size_t i = 0; i < to.size(); ++i)
                cells[size_t(r * kCols + c + int(i))].ch = static_cast<uint8_t>(to[i]);
        }
    }
}

Snapshot PresentedScreen() { return FromFrame(forms::detail::Tk().presented); }

Snapshot CurrentScreen() {
    forms::DrawPendingNow();
    return PresentedScreen();
}

bool ScreenUpToDate() {
    const forms::detail::Toolkit& tk = forms::detail::Tk();
    // False until a first frame has been presented. Unlike CurrentScreen, this draws nothing
    // itself.
    return tk.havePresented && !tk.dirty && !tk.unpresented;
}

void ExpectSnapshot(const std::string& name, const Snapshot& shot) {
    // Text and Colours index every cell of the grid, so an empty snapshot must stop here.
    if (shot.empty()) {
        ADD_FAILURE() << name << ": no screen was taken";
        return;
    }
    CompareOrWrite(SnapshotPath(name, ".txt"), shot.Text());
    CompareOrWrite(SnapshotPath(name, ".colours"), shot.Colours());
}

}  // namespace qb::testing
