#include "platform/forms/terminal_backend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/forms.h"
#include "platform/forms/cp437_glyphs.h"
#include "platform/forms/terminal_signals.h"
#include "platform/forms/terminal_terminfo.h"

// Last: the curses header defines many short names.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace qb::forms {
namespace {

constexpr int kEscapeDelayMs = 25;
constexpr int64_t kDoubleClickMs = 500;
constexpr int kKeysPerRead = 256;  // keys taken from the terminal per ReadInput

// Palette order of the cells (black, blue, green, cyan, red, magenta, brown,
// light grey) to the curses colour numbers; +8 is the bright half of both.
constexpr short kCgaToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Bytes and write() calls of the calling thread so far, from the kernel's
// per-thread I/O accounting. ncurses writes with write() on its own buffer, so
// this is how the bytes that reach the terminal are counted exactly.
struct IoCounts {
    uint64_t bytes = 0;
    uint64_t calls = 0;
    bool ok = false;
};

uint64_t FieldOf(const char* text, const char* name, bool& found) {
    const char* p = std::strstr(text, name);
    if (p == nullptr) {
        found = false;
        return 0;
    }
    return std::strtoull(p + std::strlen(name), nullptr, 10);
}

IoCounts ReadThreadIo() {
    IoCounts c;
    int fd = open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return c;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return c;
    buf[n] = '\0';
    c.ok = true;
    c.bytes = FieldOf(buf, "wchar:", c.ok);
    c.calls = FieldOf(buf, "syscw:", c.ok);
    return c;
}

std::string Capability(const char* name) {
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
    return s;
}

// A parameterised capability filled in ("" when it cannot be).
std::string Filled(const std::string& cap, int a, int b = 0) {
    if (cap.empty()) return {};
    const char* s = tiparm(cap.c_str(), a, b);
    return s != nullptr ? std::string(s) : std::string();
}

bool IsUtf8Codeset() {
    const char* cs = nl_langinfo(CODESET);
    return cs != nullptr && (strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "utf8") == 0);
}

struct Glyph {
    wchar_t ch = L' ';
    attr_t attrs = A_NORMAL;
};

struct Style {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    bool ready = false;
};

// One key as curses delivers it.
struct RawKey {
    int code = 0;
    bool isKey = false;  // a KEY_ code, not a character
};

class TerminalBackendImpl;
TerminalBackendImpl* gActive = nullptr;

class TerminalBackendImpl final : public TerminalBackend {
public:
    explicit TerminalBackendImpl(TerminalOptions options) : options_(std::move(options)) {}
    ~TerminalBackendImpl() override { Stop(); }

    void Start() override;
    void Stop() override;
    bool Fits() override;
    void Present(const Frame& frame, const Frame* previous) override;
    int InputFd() override { return started_ ? epoll_ : -1; }
    bool ReadInput(Input& in) override;
    uint64_t BytesWritten() override { return bytes_; }
    uint64_t WriteCalls() override { return writes_; }
    bool UnicodeGlyphs() override { return unicode_; }
    int ColorDepth() override { return colorDepth_; }

private:
    void OpenTerminal();
    void SetModes();
    void BuildGlyphs();
    void BuildExtendedKeys();
    void UpdateGeometry();
    void UpdateSignalSequences();
    void Teardown();

    // Run curses calls that only write (no terminal modes), with what they
    // write gathered and sent to the terminal in one write().
    template <class F>
    void Flushed(F&& f) {
        if (captureFd_ < 0 || dup3(captureFd_, cursesFd_, O_CLOEXEC) < 0) {
            Counted(f);
            return;
        }
        lseek(captureFd_, 0, SEEK_SET);
        f();
        off_t n = lseek(captureFd_, 0, SEEK_CUR);
        dup3(outFd_, cursesFd_, O_CLOEXEC);
        if (n > 0) Send(size_t(n));
    }
    void Send(size_t n);

    template <class F>
    void Counted(F&& f) {
        IoCounts before = ReadThreadIo();
        f();
        IoCounts after = ReadThreadIo();
        if (before.ok && after.ok) {
            bytes_ += after.bytes - before.bytes;
            writes_ += after.calls - before.calls;
        }
    }

    const Style& StyleFor(int fg, int bg);
    short PairFor(short fg, short bg);
    void PutCell(int row, int col, const Cell& cell);

    void Collect();
    void DrainWake();
    void Kick();
    bool NextKey(RawKey& key);
    void Translate(const RawKey& key);
    bool AltOf(const RawKey& key, Input& out);
    bool NamedKey(int code, int& key, int& shift);
    void TakeMouse();
    void Press(int row, int col, int shift);
    void Resized();
    void CheckHangUp();
    void PushKey(int code, int shift);

    TerminalOptions options_;
    bool started_ = false;
    pid_t owner_ = 0;  // the process that took the terminal
    bool haveOriginal_ = false;
    bool signalsInstalled_ = false;
    bool gone_ = false;  // the terminal hung up
    int inFd_ = -1;
    int outFd_ = -1;
    int ownedFd_ = -1;
    FILE* inFile_ = nullptr;
    FILE* outFile_ = nullptr;
    int cursesFd_ = -1;   // the descriptor curses writes to (of outFile_)
    int captureFd_ = -1;  // memory file that gathers one update
    std::string sendBuffer_;
    SCREEN* screen_ = nullptr;
    int wake_[2] = {-1, -1};
    int epoll_ = -1;
    termios original_{};
    termios program_{};
    bool unicode_ = false;
    int colorDepth_ = 0;

    Glyph glyphs_[256];
    Style styles_[16][16];
    std::unordered_map<int, short> pairs_;  // curses fg * 256 + bg -> pair
    int nextPair_ = 1;

    Frame shown_{};
    bool needFull_ = true;
    int offRow_ = 0, offCol_ = 0;

    std::deque<Input> queue_;
    bool kicked_ = false;  // a wake-up byte stands for queued input
    bool resizePending_ = false;
    bool resumePending_ = false;
    std::unordered_map<int, std::pair<int, int>> extendedKeys_;  // code -> key, shift
    int64_t lastPressMs_ = INT64_MIN / 2;
    int lastPressRow_ = -1, lastPressCol_ = -1;

    std::string mouseOn_, mouseOff_;
    uint64_t bytes_ = 0;
    uint64_t writes_ = 0;
};

// ------------------------------------------------------------ start, stop

void TerminalBackendImpl::OpenTerminal() {
    if (options_.fd >= 0) {
        inFd_ = outFd_ = options_.fd;
        return;
    }
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ownedFd_ = inFd_ = outFd_ = fd;
        return;
    }
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        inFd_ = STDIN_FILENO;
        outFd_ = STDOUT_FILENO;
        return;
    }
    throw Error(kErrDeviceUnavailable, "no terminal to draw the screen on");
}

void TerminalBackendImpl::Start() {
    if (started_) return;
    if (gActive != nullptr) throw Error(kErrIllegalFunctionCall, "the terminal is already in use");
    try {
        // Only the character type: numbers and dates keep the "C" conventions
        // the rest of the program parses and prints with.
        std::setlocale(LC_CTYPE, "");
        unicode_ = IsUtf8Codeset();

        OpenTerminal();
        if (tcgetattr(outFd_, &original_) != 0) {
            throw Error(kErrDeviceUnavailable, "the screen output is not a terminal");
        }
        haveOriginal_ = true;
        if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) throw Error(kErrOutOfMemory, "no pipe");
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) throw Error(kErrOutOfMemory, "no epoll");
        for (int fd : {inFd_, wake_[0]}) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
                throw Error(kErrDeviceUnavailable, "the terminal cannot be watched for input");
            }
        }

        std::string term = options_.termName;
        if (term.empty()) {
            const char* env = std::getenv("TERM");
            if (env != nullptr) term = env;
        }
        if (term.empty()) throw Error(kErrDeviceUnavailable, "the terminal type is not set (TERM)");
        if (!terminfo::Known(term.c_str(), outFd_)) {
            throw Error(kErrDeviceUnavailable, "unknown terminal type \"" + term + "\"");
        }

        // Our handlers go in before curses starts, so it installs none of its own.
        term_signals::Install(outFd_, wake_[1], original_, original_);
        signalsInstalled_ = true;

        outFile_ = fdopen(fcntl(outFd_, F_DUPFD_CLOEXEC, 0), "w");
        inFile_ = fdopen(fcntl(inFd_, F_DUPFD_CLOEXEC, 0), "r");
        if (outFile_ == nullptr || inFile_ == nullptr) throw Error(kErrOutOfMemory, "no stream");
        cursesFd_ = fileno(outFile_);
        // Without it every update still works, written in the library's pieces.
        captureFd_ = memfd_create("quillbeam-screen", MFD_CLOEXEC);

        // The size always comes from the terminal, never from $LINES/$COLUMNS.
        // Process-wide settings, made once (each call before a screen exists
        // allocates a placeholder screen in the library).
        static bool sizeFromTerminal = false;
        if (!sizeFromTerminal) {
            use_env(FALSE);
            use_tioctl(TRUE);
            sizeFromTerminal = true;
        }
        Counted([&] { screen_ = newterm(term.c_str(), outFile_, inFile_); });
        if (screen_ == nullptr) {
            throw Error(kErrDeviceUnavailable, "unknown terminal type \"" + term + "\"");
        }
        set_term(screen_);
        started_ = true;
        gone_ = false;
        gActive = this;
        owner_ = getpid();

        Counted([&] { SetModes(); });
        BuildGlyphs();
        BuildExtendedKeys();
        for (auto& row : styles_) {
            for (Style& s : row) s = Style{};
        }
        pairs_.clear();
        nextPair_ = 1;
        queue_.clear();
        kicked_ = false;
        UpdateGeometry();
        needFull_ = true;
        Counted([&] {
            wnoutrefresh(stdscr);
            doupdate();
        });

        static bool atExitRegistered = false;
        if (!atExitRegistered) {
            atExitRegistered = true;
            std::atexit([] {
                if (gActive != nullptr) gActive->Stop();
            });
        }
    } catch (...) {
        Teardown();
        throw;
    }
}

void TerminalBackendImpl::SetModes() {
    cbreak();  // keys one at a time; Ctrl-C, Ctrl-Z, Ctrl-\ keep their signals
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    // Never cut an update short because keys are waiting: the backend skips
    // updates with nothing changed, so a cut one would stay half drawn.
    typeahead(-1);
    leaveok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    curs_set(0);
    set_escdelay(kEscapeDelayMs);
    // Clicks are made from presses here, at once and with double clicks by
    // time; the library's own click timing would hold every key after a press.
    mouseinterval(0);
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED |
                  BUTTON1_TRIPLE_CLICKED,
              nullptr);

    colorDepth_ = 0;
    if (has_colors() && start_color() == OK) {
        // Pair 0, the blank around the screen, in the terminal's own colours.
        use_default_colors();
        if (COLORS >= 16) {
            colorDepth_ = 16;
        } else if (COLORS >= 8) {
            colorDepth_ = 8;
        }
    }

    // Ctrl-S, Ctrl-Q, Ctrl-V and Ctrl-O are keys too, and output never stops
    // on a stray Ctrl-S.
    termios t{};
    if (tcgetattr(outFd_, &t) == 0) {
        t.c_iflag &= ~tcflag_t(IXON | IXOFF);
        t.c_lflag &= ~tcflag_t(IEXTEN);
        tcsetattr(outFd_, TCSADRAIN, &t);
    }
    def_prog_mode();
    tcgetattr(outFd_, &program_);

    std::string xm = Capability("XM");
    if (!xm.empty()) {
        mouseOn_ = Filled(xm, 1);
        mouseOff_ = Filled(xm, 0);
    } else if (!Capability("kmous").empty()) {
        mouseOn_ = "\033[?1000h";
        mouseOff_ = "\033[?1000l";
    } else {
        mouseOn_.clear();
        mouseOff_.clear();
    }
    term_signals::SetProgramMode(program_);
}

void TerminalBackendImpl::BuildGlyphs() {
    for (int b = 0; b < 256; ++b) {
        Glyph& g = glyphs_[b];
        uint8_t byte = uint8_t(b);
        char32_t u = cp437::ToUnicode(byte);
        if (unicode_ && wcwidth(wchar_t(u)) == 1) {
            g = {wchar_t(u), A_NORMAL};
        } else if (!unicode_ && cp437::AcsKey(byte) != '\0') {
            g = {wchar_t(cp437::AcsKey(byte)), A_ALTCHARSET};
        } else {
            g = {wchar_t(cp437::ToAscii(byte)), A_NORMAL};
        }
    }
}

// Keys with modifiers that have no classic curses code (Ctrl+Up, Alt+Home,
// ...) are named by the terminal description: kUP5 is Up with Ctrl.
void TerminalBackendImpl::BuildExtendedKeys() {
    extendedKeys_.clear();
    static const std::pair<const char*, int> kBases[] = {
        {"kUP", kKeyUp},    {"kDN", kKeyDown}, {"kLFT", kKeyLeft}, {"kRIT", kKeyRight},
        {"kHOM", kKeyHome}, {"kEND", kKeyEnd}, {"kPRV", kKeyPageUp}, {"kNXT", kKeyPageDown},
        {"kIC", kKeyInsert}, {"kDC", kKeyDelete},
    };
    for (const auto& [base, key] : kBases) {
        for (int n = 2; n <= 8; ++n) {
            // The xterm modifier number n - 1 holds Shift 1, Alt 2, Ctrl 4; the
            // name without a digit is the shifted key.
            std::string name = base;
            if (n < 8) name += char('0' + n);
            int bits = n < 8 ? n - 1 : 1;
            std::string seq = Capability(name.c_str());
            if (seq.empty()) continue;
            int code = key_defined(seq.c_str());
            if (code <= 0) continue;
            int shift = ((bits & 1) ? kShiftMask : 0) | ((bits & 2) ? kAltMask : 0) |
                        ((bits & 4) ? kCtrlMask : 0);
            extendedKeys_.emplace(code, std::make_pair(key, shift));
        }
    }
}

// Where the 80 x 25 screen sits, and what a handler writes to leave the
// terminal (its bottom line depends on the size when there is no alternate
// screen to leave).
void TerminalBackendImpl::UpdateGeometry() {
    offRow_ = LINES > kRows ? (LINES - kRows) / 2 : 0;
    offCol_ = COLS > kCols ? (COLS - kCols) / 2 : 0;
    UpdateSignalSequences();
}

void TerminalBackendImpl::UpdateSignalSequences() {
    std::string smcup = Capability("smcup");
    std::string rmcup = Capability("rmcup");
    std::string leave = Capability("sgr0") + mouseOff_ + Capability("rmkx") + Capability("cnorm");
    if (!rmcup.empty()) {
        leave += rmcup;
    } else {
        leave += Filled(Capability("cup"), LINES - 1, 0);
    }
    std::string enter = smcup + Capability("smkx") + mouseOn_ + Capability("civis");
    term_signals::SetSequences(enter, leave);
}

void TerminalBackendImpl::Stop() { Teardown(); }

// Undo whatever Start has done, in reverse order; safe on a partial start.
void TerminalBackendImpl::Teardown() {
    // A forked child (that did not start it) must not take the terminal from
    // under its parent: it only lets go of its copies.
    bool mine = !started_ || getpid() == owner_;
    if (screen_ != nullptr) {
        set_term(screen_);
        if (mine) Counted([&] { endwin(); });
        delscreen(screen_);
        screen_ = nullptr;
    }
    if (haveOriginal_ && mine) tcsetattr(outFd_, TCSADRAIN, &original_);
    haveOriginal_ = false;
    if (signalsInstalled_) term_signals::Uninstall();
    signalsInstalled_ = false;
    if (outFile_ != nullptr) fclose(outFile_);
    if (inFile_ != nullptr) fclose(inFile_);
    outFile_ = inFile_ = nullptr;
    cursesFd_ = -1;
    if (captureFd_ >= 0) close(captureFd_);
    captureFd_ = -1;
    if (epoll_ >= 0) close(epoll_);
    epoll_ = -1;
    for (int& fd : wake_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    if (ownedFd_ >= 0) close(ownedFd_);
    ownedFd_ = inFd_ = outFd_ = -1;
    queue_.clear();
    if (gActive == this) gActive = nullptr;
    started_ = false;
}

bool TerminalBackendImpl::Fits() {
    if (!started_) return false;
    winsize ws{};
    if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        return ws.ws_row >= kRows && ws.ws_col >= kCols;
    }
    return LINES >= kRows && COLS >= kCols;
}

// ------------------------------------------------------------------ output

short TerminalBackendImpl::PairFor(short fg, short bg) {
    int key = fg * 256 + bg;
    auto it = pairs_.find(key);
    if (it != pairs_.end()) return it->second;
    short pair = 0;  // out of pairs: the terminal's default colours
    if (nextPair_ < COLOR_PAIRS && nextPair_ <= SHRT_MAX && init_pair(short(nextPair_), fg, bg) == OK) {
        pair = short(nextPair_++);
    }
    pairs_.emplace(key, pair);
    return pair;
}

const Style& TerminalBackendImpl::StyleFor(int fg, int bg) {
    Style& s = styles_[fg][bg];
    if (s.ready) return s;
    s.attrs = A_NORMAL;
    s.pair = 0;
    if (colorDepth_ == 16) {
        short f = short(kCgaToCurses[fg & 7] + (fg & 8));
        short b = short(kCgaToCurses[bg & 7] + (bg & 8));
        s.pair = PairFor(f, b);
    } else if (colorDepth_ == 8) {
        // Bright foregrounds as bold, bright backgrounds as their dark colour.
        s.pair = PairFor(kCgaToCurses[fg & 7], kCgaToCurses[bg & 7]);
        if (fg & 8) s.attrs |= A_BOLD;
    } else {
        // Monochrome: light on dark stays normal, anything on a background is
        // shown in reverse video.
        if (bg != 0) s.attrs |= A_REVERSE;
        if (fg & 8) s.attrs |= A_BOLD;
    }
    s.ready = true;
    return s;
}

void TerminalBackendImpl::PutCell(int row, int col, const Cell& cell) {
    int y = offRow_ + row;
    int x = offCol_ + col;
    if (y >= LINES || x >= COLS) return;
    const Glyph& g = glyphs_[cell.ch];
    const Style& s = StyleFor(cell.fg & 15, cell.bg & 15);
    wchar_t text[2] = {g.ch, L'\0'};
    cchar_t cc{};
    setcchar(&cc, text, s.attrs | g.attrs, s.pair, nullptr);
    // The bottom right cell of the terminal reports an error (the cursor
    // cannot move past it) but is stored all the same.
    mvwadd_wch(stdscr, y, x, &cc);
}

void TerminalBackendImpl::Send(size_t n) {
    sendBuffer_.resize(n);
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(captureFd_, sendBuffer_.data() + got, n - got, off_t(got));
        if (r <= 0) break;
        got += size_t(r);
    }
    const char* p = sendBuffer_.data();
    size_t left = got;
    while (left > 0) {
        ssize_t w = write(outFd_, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w < 0 && errno == EIO) gone_ = true;  // the terminal hung up
            break;
        }
        ++writes_;
        bytes_ += uint64_t(w);
        p += w;
        left -= size_t(w);
    }
}

void TerminalBackendImpl::Present(const Frame& frame, const Frame* previous) {
    if (!started_ || gone_) return;
    set_term(screen_);
    bool full = needFull_ || previous == nullptr;
    // Compared with what this backend drew last, which is what the terminal
    // shows; `previous` only tells whether the caller knows that.
    bool changed = false;
    if (full) {
        werase(stdscr);  // the area around the screen, too
        clearok(curscr, TRUE);
    }
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            const Cell& cell = frame[r][c];
            if (!full && cell == shown_[r][c]) continue;
            shown_[r][c] = cell;
            PutCell(r, c, cell);
            changed = true;
        }
    }
    needFull_ = false;
    if (!full && !changed) return;  // nothing to write at all
    Flushed([&] {
        wnoutrefresh(stdscr);
        doupdate();
    });
}

// ------------------------------------------------------------------- input

void TerminalBackendImpl::Kick() {
    if (kicked_) return;
    char k = 'K';
    if (write(wake_[1], &k, 1) == 1) kicked_ = true;
}

void TerminalBackendImpl::DrainWake() {
    char buf[64];
    for (;;) {
        ssize_t n = read(wake_[0], buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == term_signals::kWakeResize) resizePending_ = true;
            if (buf[i] == term_signals::kWakeResume) resumePending_ = true;
        }
    }
    kicked_ = false;
}

bool TerminalBackendImpl::ReadInput(Input& in) {
    if (!started_) return false;
    set_term(screen_);
    if (queue_.empty()) Collect();
    if (queue_.empty()) return false;
    in = queue_.front();
    queue_.pop_front();
    if (queue_.empty() && kicked_) {
        // The wake-up for the rest is not needed any more; a signal's wake-up
        // read with it is served now.
        DrainWake();
        if (resizePending_ || resumePending_) Collect();
    }
    if (!queue_.empty()) Kick();  // keeps InputFd readable for the rest
    return true;
}

void TerminalBackendImpl::Collect() {
    DrainWake();
    if (resumePending_) {
        // The handlers reset the attributes while the program was stopped;
        // tell curses so, then everything is drawn again.
        Flushed([&] { vidattr(A_NORMAL); });
        resizePending_ = true;
    }
    if (resizePending_) Resized();
    resizePending_ = resumePending_ = false;
    if (gone_) return;

    bool escape = false;
    int taken = 0;
    RawKey key;
    while (taken < kKeysPerRead && NextKey(key)) {
        ++taken;
        if (escape) {
            escape = false;
            Input alt;
            if (AltOf(key, alt)) {
                queue_.push_back(alt);
                continue;
            }
            PushKey(kKeyEscape, 0);
        }
        if (!key.isKey && key.code == kKeyEscape) {
            escape = true;  // Alt+key arrives as Esc and the key at once
            continue;
        }
        Translate(key);
    }
    if (escape) PushKey(kKeyEscape, 0);
    if (taken == kKeysPerRead) {
        Kick();
    } else if (taken == 0) {
        CheckHangUp();
    }
}

void TerminalBackendImpl::CheckHangUp() {
    pollfd p{inFd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return;
    // Nothing more will come: stop watching it (it would stay ready forever)
    // and stop drawing.
    epoll_ctl(epoll_, EPOLL_CTL_DEL, inFd_, nullptr);
    gone_ = true;
}

bool TerminalBackendImpl::NextKey(RawKey& key) {
    if (unicode_) {
        wint_t wc = 0;
        int r = wget_wch(stdscr, &wc);
        if (r == ERR) return false;
        key.code = int(wc);
        key.isKey = r == KEY_CODE_YES;
        return true;
    }
    int ch = wgetch(stdscr);
    if (ch == ERR) return false;
    key.code = ch;
    key.isKey = ch >= KEY_MIN;
    return true;
}

void TerminalBackendImpl::PushKey(int code, int shift) {
    Input in;
    in.type = Input::Type::Key;
    in.code = code;
    in.shift = shift;
    queue_.push_back(in);
}

bool TerminalBackendImpl::AltOf(const RawKey& key, Input& out) {
    out = Input{};
    out.type = Input::Type::Key;
    if (key.isKey) {
        int code = 0, shift = 0;
        if (!NamedKey(key.code, code, shift)) return false;
        out.code = code;
        out.shift = shift | kAltMask;
        return true;
    }
    if (key.code > 32 && key.code < 127) {
        out.code = std::toupper(key.code);
        out.shift = kAltMask;
        return true;
    }
    return false;
}

bool TerminalBackendImpl::NamedKey(int code, int& key, int& shift) {
    shift = 0;
    switch (code) {
    case KEY_UP: key = kKeyUp; return true;
    case KEY_DOWN: key = kKeyDown; return true;
    case KEY_LEFT: key = kKeyLeft; return true;
    case KEY_RIGHT: key = kKeyRight; return true;
    case KEY_HOME: case KEY_A1: case KEY_FIND: key = kKeyHome; return true;
    case KEY_END: case KEY_C1: case KEY_SELECT: key = kKeyEnd; return true;
    case KEY_PPAGE: case KEY_A3: key = kKeyPageUp; return true;
    case KEY_NPAGE: case KEY_C3: key = kKeyPageDown; return true;
    case KEY_IC: key = kKeyInsert; return true;
    case KEY_DC: key = kKeyDelete; return true;
    case KEY_BACKSPACE: key = kKeyBackspace; return true;
    case KEY_ENTER: key = kKeyEnter; return true;
    case KEY_BTAB: key = kKeyTab; shift = kShiftMask; return true;
    case KEY_SR: key = kKeyUp; shift = kShiftMask; return true;
    case KEY_SF: key = kKeyDown; shift = kShiftMask; return true;
    case KEY_SLEFT: key = kKeyLeft; shift = kShiftMask; return true;
    case KEY_SRIGHT: key = kKeyRight; shift = kShiftMask; return true;
    case KEY_SHOME: key = kKeyHome; shift = kShiftMask; return true;
    case KEY_SEND: key = kKeyEnd; shift = kShiftMask; return true;
    case KEY_SPREVIOUS: key = kKeyPageUp; shift = kShiftMask; return true;
    case KEY_SNEXT: key = kKeyPageDown; shift = kShiftMask; return true;
    case KEY_SIC: key = kKeyInsert; shift = kShiftMask; return true;
    case KEY_SDC: key = kKeyDelete; shift = kShiftMask; return true;
    default: break;
    }
    if (code >= KEY_F(1) && code <= KEY_F(60)) {
        // F13.. are F1..F12 with Shift, then Ctrl, Ctrl+Shift, Alt (xterm).
        static const int kGroups[5] = {0, kShiftMask, kCtrlMask, kCtrlMask | kShiftMask, kAltMask};
        int n = code - KEY_F(1);
        key = kKeyF1 + n % 12;
        shift = kGroups[n / 12];
        return true;
    }
    auto it = extendedKeys_.find(code);
    if (it != extendedKeys_.end()) {
        key = it->second.first;
        shift = it->second.second;
        return true;
    }
    return false;
}

void TerminalBackendImpl::Translate(const RawKey& key) {
    if (key.isKey) {
        if (key.code == KEY_MOUSE) {
            TakeMouse();
        } else if (key.code == KEY_RESIZE) {
            Resized();
        } else {
            int code = 0, shift = 0;
            if (NamedKey(key.code, code, shift)) PushKey(code, shift);
        }
        return;
    }
    int c = key.code;
    if (c == '\r') {
        PushKey(kKeyEnter, 0);
    } else if (c == '\t') {
        PushKey(kKeyTab, 0);
    } else if (c == 8 || c == 127) {
        PushKey(kKeyBackspace, 0);
    } else if (c >= 1 && c <= 26) {
        PushKey(c, kCtrlMask);  // Ctrl+letter; Ctrl+I, M, H are Tab, Enter, Backspace
    } else if (c < 32) {
        // Ctrl+@, Ctrl+\ and the like: no key of the toolkit.
    } else if (c < 127) {
        PushKey(c, std::isupper(c) ? kShiftMask : 0);
    } else if (unicode_) {
        int b = cp437::FromUnicode(char32_t(c));
        if (b >= 0) PushKey(b, 0);
    } else if (c < 256) {
        wint_t w = btowc(c);
        if (w != WEOF) {
            int b = cp437::FromUnicode(char32_t(w));
            if (b >= 0) PushKey(b, 0);
        } else {
            // No character of the locale: a key with the meta bit set.
            int low = c & 0x7F;
            if (low > 32 && low < 127) PushKey(std::toupper(low), kAltMask);
        }
    }
}

void TerminalBackendImpl::TakeMouse() {
    MEVENT ev{};
    if (getmouse(&ev) != OK) return;
    // Presses count; the library folds a press and release that arrive
    // together into a click, and clicks that arrive together into a double
    // or triple one: each of those is that many presses.
    int presses = 0;
    if (ev.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)) presses = 1;
    if (ev.bstate & BUTTON1_DOUBLE_CLICKED) presses = 2;
    if (ev.bstate & BUTTON1_TRIPLE_CLICKED) presses = 3;
    int row = ev.y - offRow_;
    int col = ev.x - offCol_;
    if (presses == 0 || row < 0 || row >= kRows || col < 0 || col >= kCols) return;
    int shift = 0;
    if (ev.bstate & BUTTON_SHIFT) shift |= kShiftMask;
    if (ev.bstate & BUTTON_CTRL) shift |= kCtrlMask;
    if (ev.bstate & BUTTON_ALT) shift |= kAltMask;
    for (int i = 0; i < presses; ++i) Press(row, col, shift);
}

// A press on the cell of the press before, soon after it, is a double click;
// a third press starts over.
void TerminalBackendImpl::Press(int row, int col, int shift) {
    Input in;
    in.type = Input::Type::Mouse;
    in.code = 1;
    in.row = row;
    in.col = col;
    in.shift = shift;
    int64_t now = clock::NowMs();
    in.doubleClick = now - lastPressMs_ <= kDoubleClickMs && row == lastPressRow_ && col == lastPressCol_;
    lastPressMs_ = in.doubleClick ? INT64_MIN / 2 : now;
    lastPressRow_ = row;
    lastPressCol_ = col;
    queue_.push_back(in);
}

void TerminalBackendImpl::Resized() {
    winsize ws{};
    if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row != LINES || ws.ws_col != COLS)) {
        resize_term(ws.ws_row, ws.ws_col);
    }
    UpdateGeometry();
    needFull_ = true;
    // One Resize however many came together.
    for (const Input& q : queue_) {
        if (q.type == Input::Type::Resize) return;
    }
    Input in;
    in.type = Input::Type::Resize;
    queue_.push_back(in);
}

}  // namespace

std::unique_ptr<TerminalBackend> MakeTerminalBackendOn(const TerminalOptions& options) {
    return std::make_unique<TerminalBackendImpl>(options);
}

std::unique_ptr<Backend> MakeTerminalBackend() {
    return std::make_unique<TerminalBackendImpl>(TerminalOptions{});
}

}  // namespace qb::forms
