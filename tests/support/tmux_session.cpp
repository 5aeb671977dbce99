/*
 * Runs a command in a detached tmux session and turns captures of its pane into grids of cells
 * that tests can search. Tmux carries each call to the private server, and Start has to succeed
 * before captures, keys or formats have a session "s" to address. WaitFor polls Capture and keeps
 * the screen it judged in last_. The exit status takes another path: the shell in the pane writes
 * it to a file in the scratch folder, and ExitStatus reads that file without asking tmux.
 */
#include "support/tmux_session.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qb::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kTmuxCommandLimit = 5s;
constexpr int kPollMs = 50;

// One word for sh, whatever it holds.
std::string ShellWord(std::string_view word) {
    // Single quotes keep everything literal except a single quote, which has to close the quoting,
    // add an escaped quote and open it again: it's becomes 'it'\''s'. An empty word becomes '' and
    // so still counts as an argument.
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t Utf8Length(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    // Bytes from 0xF8 up also get here and count as one stray byte; 0xE2, for instance, gives 3.
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// The attributes stamped on the cells read next. The defaults equal those of ScreenCell, so after
// a reset cells compare as plain ones.
struct Pen {
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool reverse = false;
};

// Applies the parameters of one SGR sequence ("1;38;5;11").
void ApplySgr(std::string_view params, Pen& pen) {
    // The numbers are split up first because 38 and 48 take the ones after them as arguments.
    // "1;38;5;11" becomes 1, 38, 5, 11: bold on, then foreground 11.
    std::vector<int> values;
    int value = 0;
    bool any = false;
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            any = true;
        } else if (c == ';' || c == ':') {
            values.push_back(any ? value : 0);
            value = 0;
            any = false;
        }
    }
    // The last number has no separator behind it. Empty parameters end up here as a single 0, so a
    // bare "ESC[m" resets the pen.
    values.push_back(any ? value : 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        int v = values[i];
        if (v == 0) {
            pen = Pen{};
        } else if (v == 1) {
            pen.bold = true;
        } else if (v == 22) {
            pen.bold = false;
        } else if (v == 7) {
            pen.reverse = true;
        } else if (v == 27) {
            pen.reverse = false;
        } else if (v >= 30 && v <= 37) {
            pen.fg = v - 30;
        } else if (v == 39) {
            pen.fg = -1;
        } else if (v >= 40 && v <= 47) {
            pen.bg = v - 40;
        } else if (v == 49) {
            pen.bg = -1;
        } else if (v >= 90 && v <= 97) {
            // The bright colours follow the eight normal ones: 93 gives 11.
            pen.fg = v - 90 + 8;
        } else if (v >= 100 && v <= 107) {
            pen.bg = v - 100 + 8;
        } else if ((v == 38 || v == 48) && i + 1 < values.size()) {
            // The arguments are skipped together with their code, or they would be read as codes
            // themselves: the 1 in "38;5;1" would turn bold on. The size checks keep a sequence
            // that was cut short from reading past the end.
            int& target = v == 38 ? pen.fg : pen.bg;
            if (values[i + 1] == 5 && i + 2 < values.size()) {
                target = values[i + 2];
                i += 2;
            } else if (values[i + 1] == 2 && i + 4 < values.size()) {
                target = -2;  // a direct colour: not a palette entry
                i += 4;
            }
        }
    }
}

// The socket's folder holds nothing else; it is made private to this user,
// as tmux makes its own folder in the temporary folder.
std::string SocketIn(const ScratchDir& dir) {
    std::filesystem::path folder = dir.File("tmux");
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    return (folder / "socket").string();
}

}  // namespace

// ---------------------------------------------------------------- Screen --

Screen Screen::FromText(std::string_view capture) {
    Screen screen;
    std::vector<ScreenCell> row;
    for (std::size_t i = 0; i < capture.size();) {
        char c = capture[i];
        if (c == '\n') {
            // An empty line still adds an empty row, so row numbers stay those of the pane. The
            // clear() that follows puts the moved-from vector into a known state before it is
            // filled again.
            screen.cells_.push_back(std::move(row));
            row.clear();
            ++i;
            continue;
        }
        // A sequence cut off by the end of the capture takes the bytes that are left.
        std::size_t n = std::min(Utf8Length(static_cast<unsigned char>(c)), capture.size() - i);
        row.push_back(ScreenCell{std::string(capture.substr(i, n))});
        i += n;
    }
    // Only a last line without a line feed is still pending here: "a\nb" and "a\nb\n" both give
    // two rows.
    if (!row.empty()) screen.cells_.push_back(std::move(row));
    return screen;
}

Screen Screen::FromEscapes(std::string_view capture) {
    // The pen carries over from one line to the next, as tmux writes it.
    Screen screen;
    std::vector<ScreenCell> row;
    Pen pen;
    for (std::size_t i = 0; i < capture.size();) {
        char c = capture[i];
        if (c == '\n') {
            screen.cells_.push_back(std::move(row));
            row.clear();
            ++i;
            continue;
        }
        if (c == '\033' && i + 1 < capture.size() && capture[i + 1] == '[') {
            // The sequence runs up to its final byte, 0x40 to 0x7E. Only "m" changes the pen; the
            // others are dropped without making a cell.
            std::size_t end = i + 2;
            while (end < capture.size() && (capture[end] < 0x40 || capture[end] > 0x7E)) ++end;
            if (end < capture.size() && capture[end] == 'm')
                ApplySgr(capture.substr(i + 2, end - i - 2), pen);
            // For a sequence that never ends this is one past the size, which ends the loop.
            i = end + 1;
            continue;
        }
        std::size_t n = std::min(Utf8Length(static_cast<unsigned char>(c)), capture.size() - i);
        row.push_back(ScreenCell{std::string(capture.substr(i, n)), pen.fg, pen.bg, pen.bold, pen.reverse});
        i += n;
    }
    if (!row.empty()) screen.cells_.push_back(std::move(row));
    return screen;
}

const ScreenCell& Screen::At(int row, int col) const {
    // Static, because the function returns a reference that must outlive the call.
    static const ScreenCell kBlank;
    if (row < 0 || row >= rows() || col < 0) return kBlank;
    const auto& cells = cells_[static_cast<std::size_t>(row)];
    if (static_cast<std::size_t>(col) >= cells.size()) return kBlank;
    return cells[static_cast<std::size_t>(col)];
}

std::string Screen::Region(int row, int col, int width) const {
    std::string out;
    // Going through At pads with spaces past the end of the row: on a row of 3 cells, column 1 and
    // width 4 give two characters and two spaces.
    for (int c = col; c < col + width; ++c) out += At(row, c).text;
    return out;
}

std::string Screen::Row(int row) const {
    if (row < 0 || row >= rows()) return "";
    std::string out = Region(row, 0, static_cast<int>(cells_[static_cast<std::size_t>(row)].size()));
    // For a row of blanks find_last_not_of returns npos, and adding 1 wraps it to 0, so the whole
    // string is erased.
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

bool Screen::Contains(std::string_view text) const {
    for (int r = 0; r < rows(); ++r) {
        // The search goes row by row, so text that wraps onto the next row is not found, nor is
        // text whose trailing blanks fall at the end of a row, as Row removes them.
        if (Row(r).find(text) != std::string::npos) return true;
    }
    return false;
}

std::string Screen::Text() const {
    std::string out;
    for (int r = 0; r < rows(); ++r) out += Row(r) + "\n";
    return out;
}

std::string Trim(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    // Text that is empty or all spaces has no first character to cut from. Tabs and line feeds are
    // not trimmed.
    if (first == std::string_view::npos) return "";
    std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// ----------------------------------------------------------- TmuxSession --

bool TmuxSession::Available() {
    // Static, so tmux is run once per process however many tests ask.
    static const bool available = [] {
        CommandResult r = RunCommand({"tmux", "-V"}, ChildEnvironment({}), kTmuxCommandLimit);
        return r.started && !r.timedOut && r.status == 0;
    }();
    return available;
}

TmuxSession::TmuxSession() : socket_(SocketIn(dir_)) {}

TmuxSession::~TmuxSession() {
    // The server is reached through its socket, so it has to be killed before the socket's folder
    // is removed.
    if (started_) Tmux({"kill-server"});
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(socket_).parent_path(), ignored);
}

CommandResult TmuxSession::Tmux(std::vector<std::string> args) const {
    // -u: the pane is read as UTF-8 whatever the test runner's locale;
    // -f /dev/null: no user configuration.
    std::vector<std::string> argv = {"tmux", "-u", "-S", socket_, "-f", "/dev/null"};
    // tmux takes its global options before the command name, so the caller's arguments go last.
    // LC_ALL and LC_CTYPE are named below because either would override LANG.
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, ChildEnvironment({"LANG=C.UTF-8"}, {"TMUX", "TMUX_PANE", "LC_ALL", "LC_CTYPE"}),
                      kTmuxCommandLimit);
}

bool TmuxSession::Start(const std::vector<std::string>& command, const TmuxOptions& options) {
    if (started_) {
        error_ = "the session has already started";
        return false;
    }
    if (command.empty()) {
        error_ = "no command";
        return false;
    }
    // The line has the form "cd DIR && env ... PROGRAM; echo ...". When cd fails the program is
    // skipped, but the echo still records the failed status, so WaitForExit does not wait in vain.
    std::string inner;
    if (!options.workDir.empty()) inner += "cd " + ShellWord(options.workDir) + " && ";
    inner += "env -u QUILLBEAM_COM1 -u QUILLBEAM_COM2 -u LC_ALL TERM=xterm-256color LANG=C.UTF-8";
    // These follow the defaults on env's command line, so a test can replace TERM or LANG. They
    // must come before the program, as env takes the first word without "=" as the command.
    for (const std::string& e : options.env) inner += " " + ShellWord(e);
    for (const std::string& word : command) inner += " " + ShellWord(word);
    // The echo comes directly after the program, since any command in between would replace $?.
    // The pane can be captured for 30 s after the end.
    inner += "; echo \"EXIT:$?\" > " + ShellWord(dir_.File("status")) + "; sleep 30";

    // The line is quoted a second time because two shells read it: the one tmux starts for its
    // command string, then the sh named here.
    CommandResult r = Tmux({"new-session", "-d", "-x", std::to_string(options.columns), "-y",
                            std::to_string(options.rows), "-s", "s", "sh -c " + ShellWord(inner)});
    if (!r.started || r.timedOut || r.status != 0) {
        error_ = "tmux new-session failed (status " + std::to_string(r.status) + "): " + r.out + r.err;
        return false;
    }
    started_ = true;
    return true;
}

Screen TmuxSession::Capture() const {
    // -N keeps trailing spaces, so blank cells at the end of a row are captured too.
    CommandResult r = Tmux({"capture-pane", "-p", "-N", "-t", "s"});
    return r.status == 0 ? Screen::FromText(r.out) : Screen{};
}

Screen TmuxSession::CaptureColours() const {
    CommandResult r = Tmux({"capture-pane", "-p", "-e", "-N", "-t", "s"});
    return r.status == 0 ? Screen::FromEscapes(r.out) : Screen{};
}

bool TmuxSession::WaitFor(const std::function<bool(const Screen&)>& done, std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // The pane is read before the clock, so `done` is tried at least once, even with a timeout
        // of zero, and once more after the last sleep.
        last_ = Capture();
        if (done(last_)) return true;
        if (Clock::now() >= deadline) return false;
        ::poll(nullptr, 0, kPollMs);
    }
}

bool TmuxSession::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
    return WaitFor([text](const Screen& s) { return s.Contains(text); }, timeout);
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "s"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
}

void TmuxSession::Click(int row, int column) {
    // Mouse reports count from 1 and put the column first: row 4, column 9 becomes "10;5". The
    // final "M" below is the press, "m" the release.
    std::string at = std::to_string(column + 1) + ";" + std::to_string(row + 1);
    std::string report = "\033[<0;" + at + "M\033[<0;" + at + "m";
    // With -H each argument is a byte in hexadecimal, so the escape character goes in as "1b" and
    // nothing is looked up as a key name.
    std::vector<std::string> keys = {"-H"};
    for (unsigned char c : report) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", c);
        keys.push_back(hex);
    }
    SendKeys(keys);
}

void TmuxSession::Resize(int columns, int rows) {
    Tmux({"resize-window", "-t", "s", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::optional<int> TmuxSession::ExitStatus() const {
    std::ifstream in(dir_.File("status"));
    std::string line;
    // The shell creates the file before echo fills it, so an empty file, like an absent one, means
    // that the program has not ended.
    if (!std::getline(in, line) || line.rfind("EXIT:", 0) != 0) return std::nullopt;
    return std::atoi(line.c_str() + 5);
}

std::optional<int> TmuxSession::WaitForExit(std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (std::optional<int> status = ExitStatus()) return status;
        if (Clock::now() >= deadline) return std::nullopt;
        ::poll(nullptr, 0, kPollMs);
    }
}

std::string TmuxSession::Format(const std::string& format) const {
    CommandResult r = Tmux({"display-message", "-p", "-t", "s", format});
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string TmuxSession::TerminalModes() const {
    // The result is compared as text, so names, order and spacing must stay those of
    // kPlainTerminalModes.
    return Format(
        "alternate=#{alternate_on} cursor=#{cursor_flag} mouse=#{mouse_any_flag} keypad=#{keypad_flag} "
        "cursor-keys=#{keypad_cursor_flag} wrap=#{wrap_flag} insert=#{insert_flag} origin=#{origin_flag}");
}

std::optional<pid_t> TmuxSession::FindProcess(const std::string& executable) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    // /proc/PID/exe gives a resolved path, so symbolic links in the wanted one are resolved first.
    fs::path wanted = fs::weakly_canonical(executable, ec);
    // atoi turns an empty answer into 0, which the next line rejects.
    pid_t panePid = static_cast<pid_t>(std::atoi(Format("#{pane_pid}").c_str()));
    if (panePid <= 0) return std::nullopt;
    // Breadth first through the children lists of every thread.
    std::deque<pid_t> queue = {panePid};
    while (!queue.empty()) {
        pid_t pid = queue.front();
        queue.pop_front();
        std::string proc = "/proc/" + std::to_string(pid);
        // A process may end during the search. read_symlink then gives an empty path and sets ec,
        // and testing ec keeps that from matching a `wanted` that is empty itself.
        if (pid != panePid && fs::read_symlink(proc + "/exe", ec) == wanted && !ec) return pid;
        // The kernel lists children under the thread that started them, so looking at the main
        // thread alone could miss some.
        for (const fs::directory_entry& task : fs::directory_iterator(proc + "/task", ec)) {
            std::ifstream children(task.path() / "children");
            for (long child = 0; children >> child;) queue.push_back(static_cast<pid_t>(child));
        }
    }
    return std::nullopt;
}

}  // namespace qb::testing
