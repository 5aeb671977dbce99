// The transfer over a real pseudo-terminal to the virtual boards, on the real
// clock: the serial service, the board protocol and the transfer together.
// Retries wait through real silences of 1.5 s, so they are tested on the fake
// port and the manual clock, and once in the real program (the window's
// counters, program_transfer_test.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "core/app_state.h"
#include "core/run.h"
#include "core/message_transfer.h"
#include "core/serial_link.h"
#include "core/startup.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "support/board_process.h"
#include "ui/window_view.h"
#include "ui/windows.h"

namespace qb::testing {
namespace {

namespace headless = forms::headless;

class TransferOverPty : public ::testing::Test {
protected:
    void StartBoards(const std::vector<std::string>& options) {
        std::vector<std::string> all = {"--no-listing"};
        all.insert(all.end(), options.begin(), options.end());
        ASSERT_TRUE(boards.Start(all)) << boards.error();
        ::setenv("QUILLBEAM_COM1", boards.port().c_str(), 1);
        forms::StartHeadless();
        windowView = MakeWindowView(run);
        run.SetView(windowView.get());
        app = AppState{};
        app.VersionText = kVersionText;
        LoadMainWindow(run);
        LoadDefaults(app, run.view());
        forms::Show(MainWindow());
        // Every message box is answered with Enter.
        headless::OnIdle([] {
            if (headless::ActiveMessageBox() != nullptr) headless::PushKey(forms::kKeyEnter);
        });
    }
    void TearDown() override {
        headless::OnIdle(nullptr);
        forms::Shutdown();
        run.SetView(nullptr);
        ::unsetenv("QUILLBEAM_COM1");
    }
    void Send(const std::string& bytes) {
        app.MessageFilePath = dir.Write("m.msg", bytes);
        std::optional<serial::ComPort> port = OpenComPort(run);
        ASSERT_TRUE(port);
        SendMessageFile(run, std::move(*port), RequestFromAppState(app));
        ASSERT_TRUE(boards.Stop());
    }
    std::vector<std::string> Boxes() const {
        std::vector<std::string> out;
        for (const auto& box : headless::MessageBoxes()) out.push_back(box.title + "|" + box.text);
        return out;
    }
    std::string Caption(const char* name) { return forms::Caption(MainControl(name)); }

    ProgramRun run;
    AppState& app = run.app;
    std::unique_ptr<View> windowView;
    ScratchDir dir;
    BoardProcess boards;
};

TEST_F(TransferOverPty, EveryLineArrivesAndIsAcknowledged) {
    StartBoards({});
    app.SpeedText = "9600";
    app.BroadcastDelay = 0.2f;
    Send("<ID01>FIRST\r\nskipped\r\n<ID00>ALL\r\n<ID02>SECOND \x01\xff bytes\r\n");
    std::string sent = boards.Record().Sent();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(sent, m, std::regex("^<T[0-9]{13}>\r\n"))) << sent;
    EXPECT_EQ(sent.substr(m.length()), "<ID01>FIRST\r\n<ID00>ALL\r\n<ID02>SECOND \x01\xff bytes\r\n");
    EXPECT_EQ(boards.Record().Speeds(), std::vector<int>{9600});
    EXPECT_EQ(Boxes(), std::vector<std::string>{"|File transfer completed"});
    EXPECT_EQ(Caption("LineNo"), " 3");
    EXPECT_EQ(Caption("RetryNeed"), " 0");
    EXPECT_TRUE(TransferCompleted(run));
}

TEST_F(TransferOverPty, ChatterKeepsTheAnswerWaitAlive) {
    StartBoards({"--board", "01:late=2500,chatter=400"});
    Send("<ID01>SLOW\r\n");
    EXPECT_EQ(Caption("RetryNeed"), " 0");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"|File transfer completed"});
}

}  // namespace
}  // namespace qb::testing
