// The dialogs of the dialog window: the Open Message File chooser and the
// About box.
#pragma once

#include <cstdint>
#include <string>

#include "core/app_state.h"

namespace qb {

// Runs the chooser; updates the record's MessageFilePath and GoCMDBt's
// enabled state and returns MessageFilePath as it then stands.
std::string ChooseMessageFile(AppState& app);

// The message file's path from the chooser's directory and file name: joined
// with one "/", none added when the directory already ends in one (the root).
std::string MessageFilePathFor(const std::string& directory, const std::string& fileName);

// The program's About box.
void ShowAbout();

// The About text: five lines, each ending in CR LF.
std::string AboutText();

// Shows `text` centred line by line in the About pane of the dialog window,
// modally, in the two colours (0 to 15); picture 1 adds a picture area of 8
// rows by 15 columns left of the text. Returns once the box is closed (OK,
// Enter, Esc or the control box).
void AboutBox(const std::string& text, int16_t foreColor, int16_t backColor, int16_t picture);

}  // namespace qb
