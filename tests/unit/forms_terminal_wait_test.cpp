// Waits on a real terminal (a pseudo-terminal the test plays): a wait leaves
// looking at the terminal to its sleep, and a key that is there when the
// wait begins is still served before the wait returns, also when the
// caller's descriptor is ready at the same time.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/forms.h"
#include "platform/forms/terminal_backend.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms {
namespace {

constexpr int kWaitMs = 3000;  // bound of every wait

enum : int { kWin, kGo };

constexpr ControlDef kDef[] = {
    {.name = "frmWait", .kind = Kind::Window, .top = 2, .left = 2, .height = 8, .width = 30, .caption = "W"},
    {.name = "Go", .kind = Kind::CommandButton, .tabStop = true, .top = 1, .left = 1, .height = 3, .width = 10,
     .caption = "&Go"},
};

std::atomic<int> gClicks{0};

constexpr Binding kBindings[] = {
    {kGo, Event::Click, [](EventArgs&) { ++gClicks; }},
};

class TerminalWait : public ::testing::Test {
protected:
    void SetUp() override {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
        // The screen goes out while the test waits: it is read and dropped.
        reader_ = std::thread([this] {
            char buf[4096];
            while (!done_) {
                pollfd p{master_, POLLIN, 0};
                if (poll(&p, 1, 50) > 0 && read(master_, buf, sizeof buf) <= 0) break;
            }
        });
        ASSERT_EQ(pipe2(caller_, O_CLOEXEC | O_NONBLOCK), 0);
        detail::Toolkit& tk = detail::Tk();
        if (tk.started) Shutdown();
        detail::ResetState();
        tk.headless = false;
        TerminalOptions options;
        options.fd = slave_;
        options.termName = "xterm";
        detail::Start(MakeTerminalBackendOn(options));
        w_ = LoadWindow(WindowDef{kDef, kBindings});
        Show(w_);
        SetFocus(ByNumber(w_, kGo));
        DoEvents();
        gClicks = 0;
    }
    void TearDown() override {
        Shutdown();
        done_ = true;
        if (reader_.joinable()) reader_.join();
        for (int fd : {master_, slave_, caller_[0], caller_[1]})
            if (fd >= 0) close(fd);
    }
    // Enter typed on the terminal, and seen by it before the test goes on.
    void TypeEnter() {
        ASSERT_EQ(write(master_, "\r", 1), 1);
        pollfd p{slave_, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, kWaitMs), 1);
    }

    int master_ = -1, slave_ = -1;
    int caller_[2] = {-1, -1};
    std::atomic<bool> done_{false};
    std::thread reader_;
    Window w_ = -1;
};

TEST_F(TerminalWait, AKeyWaitingWhenTheWaitBeginsIsServedAndEndsIt) {
    TypeEnter();
    int64_t start = clock::NowMs();
    WaitEvents(start + kWaitMs, caller_[0]);
    EXPECT_EQ(gClicks.load(), 1) << "Enter on the focused button clicks it";
    EXPECT_LT(clock::NowMs() - start, kWaitMs) << "the served key ends the wait";
}

TEST_F(TerminalWait, AKeyWaitingTogetherWithTheCallersDescriptorIsServedFirst) {
    TypeEnter();
    ASSERT_EQ(write(caller_[1], "x", 1), 1);
    WaitEvents(clock::NowMs() + kWaitMs, caller_[0]);
    EXPECT_EQ(gClicks.load(), 1) << "the key is served before the caller looks at its descriptor";
}

TEST_F(TerminalWait, TheCallersDescriptorEndsAWaitWithoutKeys) {
    ASSERT_EQ(write(caller_[1], "x", 1), 1);
    int64_t start = clock::NowMs();
    WaitEvents(start + kWaitMs, caller_[0]);
    EXPECT_EQ(gClicks.load(), 0);
    EXPECT_LT(clock::NowMs() - start, kWaitMs);
}

}  // namespace
}  // namespace qb::forms
