// Start-up sequence and the two run modes.
#pragma once

#include <string_view>

namespace qb {

// The program's main line; ends through ExitProgram or one of its two early
// ends (usage text, dialog window not loaded). Returns the exit status only
// for those early ends.
int RunProgram(int argc, const char* const* argv);

// Start values of AppState; runs once the main window is loaded.
void LoadDefaults();

// Port, speed and broadcast-pause switches of CommandTail.
void ApplySwitches();

}  // namespace qb
