// Every signal whose default action ends the process, sent to the program
// while it holds the terminal: the terminal is given back (normal screen,
// cursor shown, mouse reporting off, the tty's modes as they were) and the
// program ends by that signal, so the shell sees 128 + its number. SIGINT,
// SIGTERM and SIGHUP take the way of the close box to get there.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/board_process.h"
#include "support/tmux_session.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kVersionLine = "Quillbeam for DOS Version 1.04";

bool SplashShown(const Screen& s) { return s.Contains(kVersionLine); }

// A memory checker's own handler takes the faults it watches for and ends
// the program with its report instead.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kCheckerTakesFaults = true;
#else
constexpr bool kCheckerTakesFaults = false;
#endif

struct SignalCase {
    const char* name;
    int signal;
    bool fault = false;  // one a memory checker watches for
};

const SignalCase kCases[] = {
    {"SIGHUP", SIGHUP},         {"SIGINT", SIGINT},       {"SIGQUIT", SIGQUIT},
    {"SIGILL", SIGILL},         {"SIGABRT", SIGABRT},     {"SIGFPE", SIGFPE, true},
    {"SIGSEGV", SIGSEGV, true}, {"SIGBUS", SIGBUS, true}, {"SIGTERM", SIGTERM},
    {"SIGUSR1", SIGUSR1},       {"SIGUSR2", SIGUSR2},     {"SIGALRM", SIGALRM},
    {"SIGPIPE", SIGPIPE},       {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
    {"SIGXCPU", SIGXCPU},       {"SIGXFSZ", SIGXFSZ},     {"SIGSYS", SIGSYS},
    {"SIGTRAP", SIGTRAP},       {"SIGPWR", SIGPWR},       {"SIGSTKFLT", SIGSTKFLT},
    {"SIGPOLL", SIGIO},         {"SIGRTMIN", SIGRTMIN},   {"SIGRTMIN+7", SIGRTMIN + 7},
    {"SIGRTMAX", SIGRTMAX},
};

// What `stty -a` says of a pane's terminal.
std::string TtyModes(const TmuxSession& tmux) {
    const std::string tty = tmux.Format("#{pane_tty}");
    CommandResult r = RunCommand({"stty", "-a", "-F", tty}, ChildEnvironment({}), 5s);
    return r.status == 0 ? r.out : "stty -F " + tty + " failed: " + r.err;
}

// The modes of the pane terminals tmux gives its programs, from a pane whose
// program changes none.
std::string PlainTtyModes() {
    TmuxSession plain;
    if (!plain.Start({"sleep", "30"})) return "no plain pane: " + plain.error();
    return TtyModes(plain);
}

// One pane a signal, all at once: each program starts, shows its splash
// screen (the terminal is taken from then on) and gets its signal.
TEST(ProgramEndingSignals, GiveTheTerminalBackAndEndByTheSignal) {
    QB_SKIP_WITHOUT_TMUX();
    ScratchDir dir;
    const std::string program = QB_BINARY_DIR "/quillbeam";
    std::vector<std::unique_ptr<TmuxSession>> panes;
    for (const SignalCase& c : kCases) {
        panes.push_back(std::make_unique<TmuxSession>());
        // No core files: several of these signals dump one by default.
        ASSERT_TRUE(panes.back()->Start(
            {"sh", "-c", "ulimit -c 0; exec \"$0\"", program},
            {{"QUILLBEAM_COM1=" + dir.File("no-port"), "QUILLBEAM_COM2=" + dir.File("no-port")}, dir.path()}))
            << c.name << ": " << panes.back()->error();
    }
    const std::string plainTty = PlainTtyModes();

    std::vector<bool> sent(panes.size(), false);
    for (std::size_t i = 0; i < panes.size(); ++i) {
        SCOPED_TRACE(kCases[i].name);
        TmuxSession& tmux = *panes[i];
        ASSERT_TRUE(tmux.WaitFor(SplashShown, 20s)) << "no splash screen:\n" << tmux.last().Text();
        EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag} #{mouse_any_flag}"), "1 0 1")
            << "the program has not taken the terminal";
        std::optional<pid_t> pid = tmux.FindProcess(program);
        ASSERT_TRUE(pid.has_value()) << "the program's process is not in the pane";
        sent[i] = ::kill(*pid, kCases[i].signal) == 0;
    }

    for (std::size_t i = 0; i < panes.size(); ++i) {
        const SignalCase& c = kCases[i];
        SCOPED_TRACE(c.name);
        TmuxSession& tmux = *panes[i];
        ASSERT_TRUE(sent[i]);
        std::optional<int> status = tmux.WaitForExit(10s);
        ASSERT_TRUE(status.has_value()) << "still running; the screen:\n" << tmux.Capture().Text();
        if (c.fault && kCheckerTakesFaults) {
            EXPECT_EQ(*status, 1) << "the memory checker's report was not the end";
        } else {
            EXPECT_EQ(*status, 128 + c.signal) << "not ended by the signal";
        }
        EXPECT_EQ(tmux.TerminalModes(), kPlainTerminalModes) << "the terminal was not given back";
        EXPECT_EQ(TtyModes(tmux), plainTty) << "the tty's modes were not given back";
    }
}

}  // namespace
}  // namespace qb::testing
