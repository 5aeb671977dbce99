#include "core/exit_program.h"

#include <cstdio>
#include <cstdlib>

#include "core/app_state.h"
#include "platform/files.h"
#include "platform/forms.h"
#include "platform/serial.h"
#include "ui/windows.h"

namespace qb {
namespace {

[[noreturn]] void EndWithExit(int status) {
    std::fflush(stdout);
    std::exit(status);
}

ProcessEnder gEnder = nullptr;

}  // namespace

int ExitStatusFor(int16_t code) {
    int remainder = code % 255;  // truncating: the sign of the code is kept
    return remainder & 0xFF;
}

void SetProcessEnder(ProcessEnder ender) { gEnder = ender; }

void ExitProgram(int16_t code) {
    // 1. The remainder after division by 255.
    int16_t rest = static_cast<int16_t>(code % 255);
    // 2. Close the message file and the serial port where they are open.
    files::Close(app.MessageChannel);
    serial::ComCloseAll();
    if (forms::Started()) {
        // 3. Unload the dialog window when it is loaded.
        if (DialogWindowLoaded()) UnloadDialogWindow();
        // 4. Hide the main window when it is loaded.
        if (MainWindowLoaded()) forms::Hide(MainWindow());
        // 5. Plain text screen again.
        forms::HideDisplay();
        // 6. Text cursor to row 24, column 1.
        forms::Locate(24, 1);
        forms::Shutdown();
    }
    // 7. End the process.
    int status = ExitStatusFor(rest);
    if (gEnder != nullptr) gEnder(status);
    EndWithExit(status);
}

}  // namespace qb
