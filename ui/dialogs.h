// The dialogs of the dialog window: the Open Message File chooser and the
// About box.
#pragma once

#include <cstdint>
#include <string>

namespace qb {

// Runs the chooser; updates MessageFilePath and GoCMDBt's enabled state and
// returns MessageFilePath as it then stands.
std::string ChooseMessageFile();

// The program's About box.
void ShowAbout();

}  // namespace qb
