#include "support/manual_clock.h"
#include "support/transfer_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/exit_program.h"
#include "core/message_transfer.h"
#include "core/serial_link.h"
#include "core/startup.h"
#include "platform/clock.h"
#include "ui/dialog_window.h"
#include "ui/window_view.h"
#include "ui/windows.h"

namespace qb::testing {

void TransferFixture::SetUp() {
    forms::StartHeadless();
    windowView = MakeWindowView(run);
    run.SetView(windowView.get());
    fake = &InstallFakePort();
    fake->respond = EchoIdLine;
    app = AppState{};
    app.VersionText = kVersionText;
    Flag dialogLoaded = kFalse;
    LoadDialogWindow(dialogLoaded);
    LoadMainWindow(run);
    LoadDefaults(app, run.view());
    forms::Show(MainWindow());
    forms::headless::OnIdle([this] {
        const forms::headless::MessageBoxRecord* box = forms::headless::ActiveMessageBox();
        if (box == nullptr) {
            // A dialog left up by a test is cancelled rather than waited on.
            if (DialogWindowLoaded() && forms::IsShown(DialogWindow())) forms::headless::PushKey(forms::kKeyEscape);
            return;
        }
        if (answers.empty()) {
            forms::headless::PushKey(forms::kKeyEnter);
            return;
        }
        Answer a = answers.front();
        answers.pop_front();
        if (!a.text.empty() && box->text != a.text) unexpected.push_back(box->text);
        forms::headless::PushKey(a.key);
    });
    char pattern[] = "/tmp/quillbeam-test-XXXXXX";
    dir = ::mkdtemp(pattern);
}

void TransferFixture::TearDown() {
    forms::headless::OnIdle(nullptr);
    RemoveFakePort();
    forms::Shutdown();
    run.SetView(nullptr);
    manual_clock::Uninstall();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    EXPECT_TRUE(unexpected.empty()) << "unexpected message box: " << unexpected.front();
}

std::string TransferFixture::UseMessageFile(const std::string& bytes) {
    std::string path = dir + "/message.msg";
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is handed on.
    std::ofstream(path, std::ios::binary) << bytes;
    app.MessageFilePath = path;
    return path;
}

void TransferFixture::RunTransfer() {
    if (std::optional<serial::ComPort> port = OpenComPort(run))
        SendMessageFile(run, std::move(*port), RequestFromAppState(app));
}

std::vector<std::string> TransferFixture::Boxes() const {
    std::vector<std::string> out;
    for (const auto& box : forms::headless::MessageBoxes()) out.push_back(box.title + "|" + box.text);
    return out;
}

std::string TransferFixture::Caption(const char* control) const {
    return forms::Caption(MainControl(control));
}

bool TransferFixture::IsEnabled(const char* control) const {
    return forms::Enabled(MainControl(control));
}

}  // namespace qb::testing
