// Choosing the message file: the file chooser titled "Open Message File" on
// "*.MSG" files, black on light grey. OK makes the chosen file the message
// file and enables the Go button; a cancel leaves the choice as it was and
// disables Go only when no file was chosen yet.
#include "core/app_state.h"
#include "ui/dialogs.h"
#include "ui/file_open.h"
#include "ui/main_window.h"
#include "ui/windows.h"

namespace qb {
namespace {

void EnableGo(bool on) {
    if (MainWindowForm* main = LoadedMainWindow()) forms::SetEnabled(main->controls().goButton, on);
}

}  // namespace

std::string MessageFilePathFor(const std::string& directory, const std::string& fileName) {
    if (!directory.empty() && directory.back() == '/') return directory + fileName;
    return directory + "/" + fileName;
}

std::string ChooseMessageFile(AppState& app) {
    // 1. Fresh, empty name and directory on every call.
    std::string fileName, directory;
    const std::string pattern = "*.MSG", title = "Open Message File";
    const int16_t foreColor = 0, backColor = 7, flags = 0;
    Flag cancelled = kTrue;
    FileOpen(fileName, directory, pattern, title, foreColor, backColor, flags, cancelled);
    if (cancelled != kFalse) {
        // 2. Cancelled.
        if (app.MessageFilePath.empty()) EnableGo(false);
    } else {
        // 3. Chosen.
        app.MessageFilePath = MessageFilePathFor(directory, fileName);
        EnableGo(true);
    }
    // 4.
    return app.MessageFilePath;
}

}  // namespace qb
