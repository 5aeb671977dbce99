// Start-up sequence and the two run modes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "core/exit_program.h"
#include "core/view.h"

namespace qb {

class ProgramRun;

// The start-up sequence from the dialog window on, shown by `view` (which
// becomes the run's view), then the run mode the command tail chooses:
// CommandTail (already normalised, "/?" answered) empty runs the interactive
// mode, anything else the command-line mode. Returns how the program ends
// once its ending steps are taken (ExitProgram), or status 0 for the early
// end of a dialog window that could not be loaded.
ProgramEnd RunStartup(ProgramRun& run, View& view);

// Start values of the record; runs once the main window is loaded.
void LoadDefaults(AppState& app, View& view);

// Port, speed and broadcast-pause switches of CommandTail. Returns a warning
// for every switch text ignored, saying why ("/19200: not a speed, ..."),
// and for every /GD after the first, which is ignored too.
std::vector<std::string> ApplySwitches(AppState& app, View& view);

// The port the switches of a normalised command tail (whole, or its switch
// part) choose, the last one winning; empty when they name none.
std::string PortNamedBySwitches(std::string_view tail);

// The exit code of an end of the command-line mode: 0 only once the transfer
// has completed, 1 for any end before that (the window closed mid-transfer,
// a stop, a port that did not open), -1 (status 255) for a file that
// --encoding=utf-8 refused.
int16_t CommandLineExitCode(const ProgramRun& run);

// Ends the run at once (a second stop signal) with status 1. The transfer
// that StopNow left has dropped its queued output and closed its port.
[[noreturn]] void StopAtOnce(ProgramRun& run);

}  // namespace qb
