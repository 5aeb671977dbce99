// A program in a real terminal: a detached tmux session (80 x 25 cells unless
// told otherwise) on a tmux server of its own, whose socket lies in a folder
// inside the session's scratch folder (tmux -S), so that nothing of it is
// left in the system's temporary folder. It is read back with capture-pane
// and driven with send-keys. The program runs as
//   sh -c '<program> <args>; echo "EXIT:$?" > <file>; sleep 30'
// so that its exit status is recorded and the pane stays readable after it
// has ended. The destructor kills the server and everything in it, then
// removes the socket folder with the scratch folder.
//
// Every wait is bounded; on the way the screen is read about every 50 ms.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/board_process.h"

namespace qb::testing {

// One character cell of a captured pane. Colours are the terminal's: 0-7 the
// ANSI colours (black, red, green, yellow, blue, magenta, cyan, white), 8-15
// their bright forms, up to 255 for the 256-colour palette; -1 the default.
struct ScreenCell {
    std::string text = " ";  // one character, UTF-8
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool reverse = false;
};

// A captured pane, addressed by 0-based row and column.
class Screen {
public:
    Screen() = default;
    // From `capture-pane -p` (text only).
    static Screen FromText(std::string_view capture);
    // From `capture-pane -p -e` (text with SGR colour sequences).
    static Screen FromEscapes(std::string_view capture);

    int rows() const { return static_cast<int>(cells_.size()); }
    // Cells outside what was captured are blank.
    const ScreenCell& At(int row, int col) const;
    // The text of `width` cells of `row` from `col` (blanks kept).
    std::string Region(int row, int col, int width) const;
    // The text of a whole row, trailing blanks removed.
    std::string Row(int row) const;
    bool Contains(std::string_view text) const;
    // Every row, joined with line feeds (for failure messages).
    std::string Text() const;

private:
    std::vector<std::vector<ScreenCell>> cells_;
};

// `text` without blanks at either end.
std::string Trim(std::string_view text);

struct TmuxOptions {
    // "NAME=value" for the program, on top of TERM=xterm-256color and
    // LANG=C.UTF-8; QUILLBEAM_COM1, QUILLBEAM_COM2 and LC_ALL are removed
    // from the inherited environment, so a test names every port it uses.
    std::vector<std::string> env;
    std::string workDir;  // the program's current directory; empty: this one
    int columns = 80;     // the pane's size
    int rows = 25;
};

// The modes of a fresh pane: the normal screen, a visible cursor, no mouse
// reporting, normal keypad and cursor keys, line wrap on, no insert mode.
inline constexpr const char* kPlainTerminalModes =
    "alternate=0 cursor=1 mouse=0 keypad=0 cursor-keys=0 wrap=1 insert=0 origin=0";

class TmuxSession {
public:
    // tmux can be run here.
    static bool Available();

    TmuxSession();
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Starts `command` (program and arguments, each passed as one word) in
    // a new pane. False with error() when tmux did not start it.
    bool Start(const std::vector<std::string>& command, const TmuxOptions& options = {});
    const std::string& error() const { return error_; }

    // The pane now (text only / with colours). An empty screen when tmux
    // did not answer.
    Screen Capture() const;
    Screen CaptureColours() const;

    // Reads the pane until `done` holds for it or `timeout` has passed; the
    // last screen read stays in last().
    bool WaitFor(const std::function<bool(const Screen&)>& done, std::chrono::milliseconds timeout);
    bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    const Screen& last() const { return last_; }

    // tmux key names ("Enter", "Tab", "M-x", "C-x", "a"), in order.
    void SendKeys(const std::vector<std::string>& keys);
    // A left click at a cell (0-based), pressed and released, as the SGR
    // mouse reports a terminal sends.
    void Click(int row, int column);
    // Gives the pane a new size (the program sees SIGWINCH).
    void Resize(int columns, int rows);

    // The program's exit status once it has ended; nullopt while it runs.
    std::optional<int> ExitStatus() const;
    // Waits for the end; nullopt when it has not ended within `timeout`.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // A tmux format about the pane (display-message -p), e.g. "#{alternate_on}".
    std::string Format(const std::string& format) const;

    // The tmux server's socket (inside the session's scratch folder).
    const std::string& socket() const { return socket_; }

    // The pane's terminal modes, in the form of kPlainTerminalModes: what a
    // program that has given the terminal back leaves.
    std::string TerminalModes() const;

    // A process in the pane (the shell's descendants) that runs `executable`;
    // nullopt when there is none.
    std::optional<pid_t> FindProcess(const std::string& executable) const;

private:
    CommandResult Tmux(std::vector<std::string> args) const;

    ScratchDir dir_;  // before socket_, which lies inside it
    std::string socket_;
    bool started_ = false;
    std::string error_;
    Screen last_;
};

}  // namespace qb::testing

// Skips the current test when tmux is not installed.
#define QB_SKIP_WITHOUT_TMUX()                                                                 \
    do {                                                                                       \
        if (!::qb::testing::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed"; \
    } while (0)
