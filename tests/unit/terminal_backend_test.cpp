// The terminal backend on a pseudo-terminal: what it writes (changed cells
// only, glyphs and never control bytes, colours), what it reads (keys,
// mouse, resizes) and how it gives the terminal back (Stop, signals, Ctrl-Z).
#include "platform/forms/terminal_backend.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/forms/cp437_glyphs.h"
#include "support/manual_clock.h"

namespace {

using namespace qb::forms;

constexpr int kWaitMs = 3000;  // bound of every wait for the terminal

int64_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

std::string Printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == 27) {
            out += "\\e";
        } else if (c < 32 || c == 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Control bytes a terminal may legitimately receive from curses: escape
// sequences, and the cursor motions CR, LF, BS, HT. Anything else in the
// output would be data let through raw.
std::string StrayControls(const std::string& out) {
    std::string stray;
    for (unsigned char c : out) {
        bool motion = c == 27 || c == '\r' || c == '\n' || c == '\b' || c == '\t';
        if ((c < 32 && !motion) || c == 127) stray += char(c);
    }
    return stray;
}

// Valid UTF-8 without C1 control characters.
bool CleanUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = uint8_t(s[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + size_t(extra) >= s.size()) return false;
        uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = uint8_t(s[i + size_t(k)]);
            if ((d >> 6) != 2) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp >= 0x80 && cp < 0xA0) return false;
        i += size_t(extra) + 1;
    }
    return true;
}

std::string Utf8(char32_t u) {
    std::string s;
    cp437::AppendUtf8(s, u);
    return s;
}

TerminalOptions On(int fd, const std::string& term) {
    TerminalOptions o;
    o.fd = fd;
    o.termName = term;
    return o;
}

// A frame that copies like a value.
struct Pic {
    Frame f{};
    Cell* operator[](int row) { return f[row]; }
};

void FillFrame(Pic& p, uint8_t ch, uint8_t fg, uint8_t bg) {
    for (auto& row : p.f) {
        for (Cell& c : row) c = Cell{ch, fg, bg};
    }
}

void PutText(Pic& f, int row, int col, const std::string& text, uint8_t fg = 15, uint8_t bg = 1) {
    for (size_t i = 0; i < text.size(); ++i) f[row][col + int(i)] = Cell{uint8_t(text[i]), fg, bg};
}

// A pseudo-terminal of a given size; the test plays the terminal on the
// master side.
class Pty {
public:
    Pty(int rows, int cols) {
        winsize ws{};
        ws.ws_row = uint16_t(rows);
        ws.ws_col = uint16_t(cols);
        if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) std::abort();
    }
    ~Pty() {
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int slave() const { return slave_; }
    int master() const { return master_; }
    void CloseMaster() {
        close(master_);
        master_ = -1;
    }

    // Read what the program wrote: at least `atLeast` bytes (waiting for
    // them), then whatever follows within `quietMs`.
    std::string Read(size_t atLeast, int quietMs = 20) {
        std::string out;
        int64_t deadline = Now() + kWaitMs;
        for (;;) {
            int timeout = out.size() < atLeast ? int(std::max<int64_t>(0, deadline - Now())) : quietMs;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, timeout) <= 0) break;
            char buf[8192];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, size_t(n));
        }
        return out;
    }

    void Type(const std::string& bytes) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        ASSERT_EQ(n, ssize_t(bytes.size()));
    }

    void Resize(int rows, int cols) {
        winsize ws{};
        ws.ws_row = uint16_t(rows);
        ws.ws_col = uint16_t(cols);
        ioctl(master_, TIOCSWINSZ, &ws);
    }

    termios Modes() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

void ExpectSameModes(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(a.c_cc[VMIN], b.c_cc[VMIN]);
    EXPECT_EQ(a.c_cc[VTIME], b.c_cc[VTIME]);
}

// The backend started on a pseudo-terminal in a UTF-8 locale (or another
// locale and terminal type, for the fallbacks).
class TerminalTest : public ::testing::Test {
protected:
    void Begin(int rows = 25, int cols = 80, const char* term = "xterm-256color",
               const char* locale = "C.UTF-8") {
        setenv("LC_ALL", locale, 1);
        counted_ = written_ = writeCalls_ = 0;
        hangUps_ = 0;
        pty_ = std::make_unique<Pty>(rows, cols);
        original_ = pty_->Modes();
        TerminalOptions options = On(pty_->slave(), term);
        options.write = [this](int fd, const void* bytes, size_t count) {
            ssize_t n = write(fd, bytes, count);
            if (n > 0) {
                written_ += uint64_t(n);
                ++writeCalls_;
            }
            return n;
        };
        options.hangUp = [this] { ++hangUps_; };
        backend_ = MakeTerminalBackendOn(options);
        backend_->Start();
        startOutput_ = pty_->Read(Taken());
    }

    void TearDown() override {
        if (backend_) backend_->Stop();
        qb::testing::manual_clock::Uninstall();
    }

    // Bytes the backend says it wrote since the last call.
    size_t Taken() {
        uint64_t now = written_;
        size_t n = size_t(now - counted_);
        counted_ = now;
        return n;
    }

    // Present and return what reached the terminal, checking the count;
    // `quietMs` waits for bytes beyond the count.
    std::string Show(const Pic& p, const Pic* previous, int quietMs = 0) {
        uint64_t writesBefore = writeCalls_;
        backend_->Present(p.f, previous ? &previous->f : nullptr, kAllRows);
        size_t n = Taken();
        std::string out = pty_->Read(n, quietMs);
        EXPECT_EQ(out.size(), n) << "bytes counted and bytes on the terminal differ";
        lastWrites_ = writeCalls_ - writesBefore;
        return out;
    }

    bool InputReady(int timeoutMs) {
        pollfd p{backend_->InputFd(), POLLIN, 0};
        return poll(&p, 1, timeoutMs) > 0;
    }

    // Every input that arrives until none has come for a while.
    std::vector<Input> Inputs(int quietMs = 60) {
        std::vector<Input> got;
        int64_t deadline = Now() + kWaitMs;
        while (Now() < deadline && InputReady(quietMs)) {
            Input in;
            while (backend_->ReadInput(in)) got.push_back(in);
        }
        return got;
    }

    std::unique_ptr<Pty> pty_;
    std::unique_ptr<TerminalBackend> backend_;
    termios original_{};
    std::string startOutput_;
    uint64_t counted_ = 0;
    uint64_t lastWrites_ = 0;
    // What went through the backend's write hook, and its hang-ups.
    uint64_t written_ = 0;
    uint64_t writeCalls_ = 0;
    int hangUps_ = 0;
};

// ------------------------------------------------------------------ output

TEST_F(TerminalTest, StartTakesTheTerminalAndStopGivesItBack) {
    Begin();
    EXPECT_TRUE(Contains(startOutput_, "\033[?1049h")) << Printable(startOutput_);  // alternate screen
    EXPECT_TRUE(Contains(startOutput_, "\033[?25l")) << Printable(startOutput_);    // cursor hidden
    EXPECT_TRUE(Contains(startOutput_, "\033[?1000h") || Contains(startOutput_, "\033[?1006;1000h"))
        << Printable(startOutput_);                                                  // mouse
    termios running = pty_->Modes();
    EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(running.c_lflag & ISIG, 0u) << "Ctrl-C and Ctrl-Z must keep their signals";
    EXPECT_EQ(running.c_iflag & IXON, 0u) << "Ctrl-S must not freeze the output";
    EXPECT_TRUE(backend_->UnicodeGlyphs());
    EXPECT_EQ(backend_->ColorDepth(), 16);
    EXPECT_TRUE(backend_->Fits());

    backend_->Stop();
    std::string out = pty_->Read(Taken());
    EXPECT_TRUE(Contains(out, "\033[?1049l")) << Printable(out);
    EXPECT_TRUE(Contains(out, "\033[?25h")) << Printable(out);
    ExpectSameModes(pty_->Modes(), original_);
    EXPECT_EQ(backend_->InputFd(), -1);

    backend_->Stop();  // twice: nothing more happens
    EXPECT_EQ(pty_->Read(0).size(), 0u);
}

TEST_F(TerminalTest, WritesOnlyWhatChanged) {
    Begin();
    Pic a;
    FillFrame(a, 0xB1, 7, 1);
    PutText(a, 0, 0, "\xDA\xC4\xC4 Title \xC4\xC4\xBF");
    PutText(a, 5, 10, "Lines sent 0001");
    std::string full = Show(a, nullptr);
    EXPECT_TRUE(Contains(full, "Lines sent 0001")) << Printable(full);
    EXPECT_TRUE(Contains(full, "\u250C\u2500\u2500 Title \u2500\u2500\u2510")) << Printable(full);
    EXPECT_TRUE(Contains(full, "\u2592")) << "the desktop shade";
    EXPECT_TRUE(Contains(full, "\033[H\033[2J")) << "a full frame starts from a cleared terminal";

    // The same frame again writes nothing at all.
    EXPECT_EQ(Show(a, &a, 50), "");
    EXPECT_EQ(lastWrites_, 0u);

    // One label changes: its cells, in one write.
    Pic b = a;
    PutText(b, 5, 10, "Lines sent 2345");
    std::string change = Show(b, &a);
    EXPECT_TRUE(Contains(change, "2345")) << Printable(change);
    EXPECT_FALSE(Contains(change, "Lines")) << Printable(change);
    EXPECT_LT(change.size(), 50u) << Printable(change);
    EXPECT_EQ(lastWrites_, 1u);

    // nullptr: the caller does not know what is shown, so everything goes.
    std::string again = Show(b, nullptr);
    EXPECT_TRUE(Contains(again, "Lines sent 2345")) << Printable(again);
    EXPECT_EQ(lastWrites_, 1u) << "a whole frame in one write, too";
    EXPECT_GT(again.size(), full.size() / 2);
}

TEST_F(TerminalTest, EveryByteReachesTheTerminalAsItsGlyph) {
    Begin();
    Pic f;
    FillFrame(f, ' ', 7, 0);
    Show(f, nullptr);
    for (int b = 0; b < 256; ++b) {
        Pic marked = f;
        marked[12][40] = Cell{uint8_t(b == 'X' ? 'Y' : 'X'), 14, 4};
        Show(marked, &f);
        Pic next = marked;
        next[12][40] = Cell{uint8_t(b), 14, 4};
        std::string out = Show(next, &marked);
        SCOPED_TRACE("byte " + std::to_string(b) + ": " + Printable(out));
        char32_t glyph = cp437::ToUnicode(uint8_t(b));
        if (glyph != U' ') {
            EXPECT_TRUE(Contains(out, Utf8(glyph)));
        }
        EXPECT_EQ(StrayControls(out), "");
        EXPECT_TRUE(CleanUtf8(out));
        f = next;
    }
}

TEST_F(TerminalTest, LineDrawingSetAndAsciiWithoutUnicode) {
    Begin(25, 80, "xterm-256color", "C");
    EXPECT_FALSE(backend_->UnicodeGlyphs());
    Pic f;
    FillFrame(f, ' ', 7, 0);
    for (int b = 0; b < 256; ++b) f[b / 16][b % 16 * 2] = Cell{uint8_t(b), 7, 0};
    std::string out = Show(f, nullptr);
    EXPECT_EQ(StrayControls(out), "") << Printable(out);
    for (unsigned char c : out) ASSERT_LT(c, 0x80) << "a byte outside ASCII: " << Printable(out);
    EXPECT_TRUE(Contains(out, "\033(0")) << "boxes are drawn with the line-drawing set";

    // A box line alone: the line-drawing character for it.
    Pic g = f;
    g[20][40] = Cell{0xC4, 7, 0};
    g[20][41] = Cell{0xC4, 7, 0};
    std::string line = Show(g, &f);
    EXPECT_TRUE(Contains(line, "\033(0")) << Printable(line);
    EXPECT_TRUE(Contains(line, "qq")) << Printable(line);
    // An accented letter: its plain letter.
    Pic h = g;
    h[21][40] = Cell{0x82, 7, 0};
    std::string e = Show(h, &g);
    EXPECT_TRUE(Contains(e, "e")) << Printable(e);
}

// The parameters of every SGR sequence (ESC [ ... m) in the output.
std::set<int> SgrParams(const std::string& out) {
    std::set<int> params;
    for (size_t i = out.find("\033["); i != std::string::npos; i = out.find("\033[", i + 1)) {
        size_t j = i + 2;
        while (j < out.size() && (std::isdigit(uint8_t(out[j])) || out[j] == ';')) ++j;
        if (j >= out.size() || out[j] != 'm') continue;
        std::string body = out.substr(i + 2, j - i - 2);
        size_t k = 0;
        while (k <= body.size()) {
            size_t e = body.find(';', k);
            if (e == std::string::npos) e = body.size();
            params.insert(e > k ? std::stoi(body.substr(k, e - k)) : 0);
            k = e + 1;
        }
    }
    return params;
}

struct ColourCase {
    const char* term;
    uint8_t fg, bg;
    std::vector<int> expected;  // SGR parameters in the output
    std::vector<int> absent;
};

TEST_F(TerminalTest, PaletteOnEachKindOfTerminal) {
    const ColourCase cases[] = {
        // 16 colours: the palette order differs from the curses one (blue 1
        // is curses 4, brown 6 is curses 3), bright is +8 on both.
        {"xterm-256color", 1, 0, {34, 40}, {1}},
        {"xterm-256color", 4, 1, {31, 44}, {1}},
        {"xterm-256color", 6, 3, {33, 46}, {1}},
        {"xterm-256color", 14, 9, {93, 104}, {1}},
        {"xterm-256color", 15, 7, {97, 47}, {1}},
        {"xterm-256color", 8, 12, {90, 101}, {1}},
        // 8 colours: bright foregrounds bold, bright backgrounds dark.
        {"xterm", 14, 9, {1, 33, 44}, {93, 104}},
        {"xterm", 2, 5, {32, 45}, {1}},
        // No colours: backgrounds in reverse video.
        // No colours: light backgrounds in reverse video, coloured letters
        // (access keys) underlined, bright ones bold.
        {"vt100", 0, 7, {7}, {4, 1}},
        {"vt100", 7, 0, {}, {7, 4}},
        {"vt100", 4, 7, {4, 7}, {1}},
        {"vt100", 15, 1, {1}, {7, 4}},
        {"vt100", 8, 15, {7}, {1, 4}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " fg " + std::to_string(c.fg) + " bg " + std::to_string(c.bg));
        Begin(25, 80, c.term);
        // Around it colours no case uses: the cell's own colours must both be sent.
        Pic f;
        FillFrame(f, ' ', 13, 11);
        Show(f, nullptr);
        Pic g = f;
        g[3][3] = Cell{'Q', c.fg, c.bg};
        std::string out = Show(g, &f);
        std::set<int> params = SgrParams(out);
        for (int e : c.expected) EXPECT_EQ(params.count(e), 1u) << e << " in " << Printable(out);
        for (int a : c.absent) EXPECT_EQ(params.count(a), 0u) << a << " in " << Printable(out);
        backend_->Stop();
        pty_->Read(Taken());
    }
}

// Without colours a shadow (dark grey on black) is dark blanks, not the
// text under it shown as it was.
TEST_F(TerminalTest, ShadowsWithoutColoursHideTheTextUnderThem) {
    Begin(25, 80, "vt100");
    Pic f;
    FillFrame(f, ' ', 0, 7);
    Show(f, nullptr);
    Pic g = f;
    PutText(g, 10, 10, "UNDER", 8, 0);
    std::string out = Show(g, &f);
    EXPECT_FALSE(Contains(out, "UNDER")) << Printable(out);
    EXPECT_TRUE(Contains(out, "     ")) << Printable(out);
}

// 24 rows hold everything but the screen's last row, which shows only the
// desktop: the terminal fits, and rows 0 to 23 are drawn.
TEST_F(TerminalTest, TwentyFourRowsShowAllButTheLastRow) {
    Begin(24, 80);
    EXPECT_TRUE(backend_->Fits());
    Pic f;
    FillFrame(f, 'a', 7, 0);
    PutText(f, 0, 0, "FIRSTROW");
    PutText(f, 23, 0, "ROW24");
    PutText(f, 24, 0, "LASTROW");
    std::string out = Show(f, nullptr);
    EXPECT_TRUE(Contains(out, "\033[1;1H") || Contains(out, "\033[H")) << Printable(out);
    EXPECT_TRUE(Contains(out, "FIRSTROW")) << Printable(out);
    EXPECT_TRUE(Contains(out, "ROW24")) << Printable(out);
    EXPECT_FALSE(Contains(out, "LASTROW")) << "row 25 lies outside a 24-line terminal";
}

// Smaller than 80 x 24: a notice instead of the screen, no keys or clicks
// while it shows, and the whole screen again once the terminal is larger.
TEST_F(TerminalTest, SmallTerminalShowsANoticeUntilEnlarged) {
    Begin(20, 70);
    EXPECT_FALSE(backend_->Fits());
    Pic f;
    FillFrame(f, 'a', 7, 1);
    std::string out = Show(f, nullptr);
    EXPECT_TRUE(Contains(out, "The terminal is 70 x 20.")) << Printable(out);
    EXPECT_TRUE(Contains(out, "at least 80 x 24")) << Printable(out);
    EXPECT_FALSE(Contains(out, "aaa")) << "the screen is not drawn: " << Printable(out);
    // Further frames write nothing over the notice.
    Pic g = f;
    PutText(g, 5, 5, "CHANGED");
    EXPECT_EQ(Show(g, &f, 30), "");

    pty_->Type("x" + std::string("\033[<0;5;5M"));
    EXPECT_TRUE(Inputs().empty()) << "keys and clicks reach no hidden control";

    // Another size that is still too small: the notice again, with that size.
    pty_->Resize(22, 60);
    raise(SIGWINCH);
    Inputs();
    EXPECT_FALSE(backend_->Fits());
    std::string again = Show(g, &f, 30);
    EXPECT_TRUE(Contains(again, "The terminal is 60 x 22.")) << Printable(again);
    EXPECT_EQ(Show(g, &g, 30), "") << "the notice is written once per size";

    pty_->Resize(25, 80);
    raise(SIGWINCH);
    std::vector<Input> got = Inputs();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, Input::Type::Resize);
    EXPECT_TRUE(backend_->Fits());
    std::string whole = Show(g, &g);
    EXPECT_TRUE(Contains(whole, "CHANGED")) << Printable(whole);
    EXPECT_GT(whole.size(), 2000u) << "the whole screen is drawn again";
    pty_->Type("y");
    got = Inputs();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 'y');
}

// Where the terminal has no alternate screen, leaving it clears it and
// puts the cursor on its last row for the shell's prompt.
TEST_F(TerminalTest, WithoutAnAlternateScreenStopClearsAndGoesToTheLastRow) {
    Begin(30, 90, "linux");
    backend_->Stop();
    std::string out = pty_->Read(Taken());
    EXPECT_TRUE(Contains(out, "\033[H\033[J\033[30;1H")) << Printable(out);
}

// ------------------------------------------------------------------- input

struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<std::pair<int, int>> keys;  // code, shift
};

TEST_F(TerminalTest, KeysBecomeToolkitKeys) {
    Begin();
    const KeyCase cases[] = {
        {"arrows", "\033OA\033OB\033OD\033OC", {{kKeyUp, 0}, {kKeyDown, 0}, {kKeyLeft, 0}, {kKeyRight, 0}}},
        {"home end", "\033OH\033OF", {{kKeyHome, 0}, {kKeyEnd, 0}}},
        {"pages", "\033[5~\033[6~", {{kKeyPageUp, 0}, {kKeyPageDown, 0}}},
        {"insert delete", "\033[2~\033[3~", {{kKeyInsert, 0}, {kKeyDelete, 0}}},
        {"function keys", "\033OP\033OQ\033[15~\033[24~",
         {{kKeyF1, 0}, {kKeyF1 + 1, 0}, {kKeyF1 + 4, 0}, {kKeyF12, 0}}},
        {"shift F1", "\033[1;2P", {{kKeyF1, kShiftMask}}},
        {"shift tab", "\033[Z", {{kKeyTab, kShiftMask}}},
        {"ctrl up", "\033[1;5A", {{kKeyUp, kCtrlMask}}},
        {"shift up", "\033[1;2A", {{kKeyUp, kShiftMask}}},
        {"tab enter", "\t\r", {{kKeyTab, 0}, {kKeyEnter, 0}}},
        {"backspace both ways", "\x7f\b", {{kKeyBackspace, 0}, {kKeyBackspace, 0}}},
        // Ctrl+Z and Ctrl+C are signals; Ctrl+S, Q, V, O are keys.
        {"ctrl letters", "\x01\x18\x0a\x13\x11\x16\x0f",
         {{1, kCtrlMask}, {24, kCtrlMask}, {10, kCtrlMask}, {19, kCtrlMask}, {17, kCtrlMask},
          {22, kCtrlMask}, {15, kCtrlMask}}},
        {"letters as typed", "aZ5 ", {{'a', 0}, {'Z', kShiftMask}, {'5', 0}, {' ', 0}}},
        {"alt letters", "\033x\033F", {{'X', kAltMask}, {'F', kAltMask}}},
        {"escape alone", "\033", {{kKeyEscape, 0}}},
        {"two escapes", "\033\033", {{kKeyEscape, 0}, {kKeyEscape, 0}}},
        {"utf-8 to code page", "\u00e9\u2591\u00a3", {{0x82, 0}, {0xB0, 0}, {0x9C, 0}}},
        {"no such character", "\u20ac\u4e2d!", {{'!', 0}}},
        {"ctrl space and ctrl backslash", std::string("\0\x1c", 2), {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        pty_->Type(c.bytes);
        std::vector<Input> got = Inputs();
        ASSERT_EQ(got.size(), c.keys.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, Input::Type::Key);
            EXPECT_EQ(got[i].code, c.keys[i].first) << "key " << i;
            EXPECT_EQ(got[i].shift, c.keys[i].second) << "key " << i;
        }
    }
}

TEST_F(TerminalTest, InputFdStaysReadableWhileInputWaits) {
    Begin();
    pty_->Type("abc");
    ASSERT_TRUE(InputReady(kWaitMs));
    std::string got;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(InputReady(0)) << "after " << got;
        Input in;
        ASSERT_TRUE(backend_->ReadInput(in));
        got += char(in.code);
    }
    EXPECT_EQ(got, "abc");
    EXPECT_FALSE(InputReady(0));
    Input in;
    EXPECT_FALSE(backend_->ReadInput(in));
}

// SGR mouse report of a left press at 0-based terminal cell (row, col).
std::string Press(int row, int col) {
    return "\033[<0;" + std::to_string(col + 1) + ";" + std::to_string(row + 1) + "M";
}
std::string Release(int row, int col) {
    return "\033[<0;" + std::to_string(col + 1) + ";" + std::to_string(row + 1) + "m";
}

TEST_F(TerminalTest, MouseClicksInScreenCellsOfACentredScreen) {
    qb::testing::manual_clock::Install();
    Begin(31, 100);  // the screen sits at row 3, column 10
    pty_->Type(Press(3, 10) + Release(3, 10));
    std::vector<Input> got = Inputs();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, Input::Type::Mouse);
    EXPECT_EQ(got[0].code, 1);
    EXPECT_EQ(got[0].row, 0);
    EXPECT_EQ(got[0].col, 0);
    EXPECT_FALSE(got[0].doubleClick);

    // A second press on the same cell soon after: a double click.
    qb::testing::manual_clock::Advance(200);
    pty_->Type(Press(3, 10) + Release(3, 10));
    got = Inputs();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].doubleClick);

    // Too late, or elsewhere: single clicks.
    qb::testing::manual_clock::Advance(600);
    pty_->Type(Press(27, 89) + Release(27, 89));
    got = Inputs();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].row, 24);
    EXPECT_EQ(got[0].col, 79);
    EXPECT_FALSE(got[0].doubleClick);
    qb::testing::manual_clock::Advance(100);
    pty_->Type(Press(27, 88) + Release(27, 88));
    got = Inputs();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].doubleClick);

    // A press held past the release of others: the press counts, the release not.
    pty_->Type(Press(5, 20));
    got = Inputs();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].row, 2);
    EXPECT_EQ(got[0].col, 10);
    pty_->Type(Release(5, 20));
    EXPECT_EQ(Inputs().size(), 0u);

    // Two clicks that arrive together: a click and a double click.
    qb::testing::manual_clock::Advance(1000);
    pty_->Type(Press(4, 11) + Release(4, 11) + Press(4, 11) + Release(4, 11));
    got = Inputs();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[0].doubleClick);
    EXPECT_TRUE(got[1].doubleClick);
    EXPECT_EQ(got[1].row, 1);
    EXPECT_EQ(got[1].col, 1);

    // Around the screen: nothing.
    pty_->Type(Press(2, 50) + Release(2, 50) + Press(10, 9) + Release(10, 9) + Press(28, 50) +
               Release(28, 50) + Press(10, 90) + Release(10, 90));
    EXPECT_EQ(Inputs().size(), 0u);
}

TEST_F(TerminalTest, ResizeIsReportedAndRedrawsEverything) {
    Begin();
    Pic f;
    FillFrame(f, 'x', 7, 0);
    Show(f, nullptr);

    pty_->Resize(30, 100);
    raise(SIGWINCH);  // the kernel signals only the terminal's own process group
    ASSERT_TRUE(InputReady(kWaitMs));
    std::vector<Input> got = Inputs();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, Input::Type::Resize);
    EXPECT_TRUE(backend_->Fits());

    // Even with the caller's previous frame, the next present redraws all.
    std::string out = Show(f, &f);
    EXPECT_TRUE(Contains(out, "\033[H\033[2J")) << Printable(out);
    EXPECT_GT(out.size(), 2000u);

    pty_->Resize(20, 70);
    raise(SIGWINCH);
    got = Inputs();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, Input::Type::Resize);
    EXPECT_FALSE(backend_->Fits());
}

// A terminal that goes away ends the program the way a hang-up does (the
// hook stands for SIGHUP here), and is not read or drawn on after.
TEST_F(TerminalTest, HungUpTerminalTakesTheHangUpPath) {
    Begin();
    pty_->CloseMaster();
    Input in;
    EXPECT_FALSE(backend_->ReadInput(in));
    EXPECT_EQ(hangUps_, 1);
    // Not readable for ever after: a poll on it must not spin.
    EXPECT_FALSE(InputReady(50));
    EXPECT_FALSE(backend_->ReadInput(in));
    EXPECT_EQ(hangUps_, 1) << "one hang-up";
    uint64_t before = writeCalls_;
    Pic f;
    FillFrame(f, 'x', 7, 0);
    backend_->Present(f.f, nullptr, kAllRows);
    backend_->Stop();
    EXPECT_EQ(writeCalls_, before) << "nothing written to a terminal that has gone";
}

// A process forked from the program (that did not start the backend) ends
// without touching the terminal its parent is using.
bool WaitChild(pid_t pid, int& status, int options = 0);

TEST_F(TerminalTest, ForkedChildLeavesTheTerminalAlone) {
    Begin();
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "exit" : "SIGTERM");
        pid_t pid = fork();
        if (pid == 0) {
            if (how == 1) raise(SIGTERM);
            std::exit(0);
        }
        int status = 0;
        ASSERT_TRUE(WaitChild(pid, status));
        EXPECT_EQ(pty_->Read(0, 50), "");
        EXPECT_EQ(pty_->Modes().c_lflag & ICANON, 0u);
    }
}

// ----------------------------------------------------------- start, stop

TEST_F(TerminalTest, OneBackendAtATime) {
    Begin();
    Pty other(25, 80);
    auto second = MakeTerminalBackendOn(On(other.slave(), "xterm-256color"));
    try {
        second->Start();
        FAIL() << "a second backend started";
    } catch (const qb::Error& e) {
        EXPECT_EQ(e.number(), qb::kErrIllegalFunctionCall);
    }
    second->Stop();  // leaves the running one alone
    EXPECT_TRUE(backend_->Fits());
    EXPECT_EQ(backend_->InputFd() >= 0, true);
}

// An unknown type, and one that cannot place the cursor: refused, with
// nothing written and nothing changed.
TEST(TerminalStart, UnusableTerminalTypeLeavesEverythingAsItWas) {
    Pty pty(25, 80);
    for (const char* type : {"no-such-terminal-type", "dumb"}) {
        SCOPED_TRACE(type);
        termios before = pty.Modes();
        struct sigaction intBefore {};
        sigaction(SIGINT, nullptr, &intBefore);
        auto backend = MakeTerminalBackendOn(On(pty.slave(), type));
        try {
            backend->Start();
            FAIL() << "started";
        } catch (const qb::Error& e) {
            EXPECT_EQ(e.number(), qb::kErrDeviceUnavailable);
            EXPECT_TRUE(Contains(e.what(), type)) << e.what();
        }
        EXPECT_EQ(pty.Read(0), "");
        ExpectSameModes(pty.Modes(), before);
        struct sigaction intAfter {};
        sigaction(SIGINT, nullptr, &intAfter);
        EXPECT_EQ(intAfter.sa_handler, intBefore.sa_handler);
    }

    // And a good one starts afterwards.
    auto good = MakeTerminalBackendOn(On(pty.slave(), "xterm-256color"));
    EXPECT_NO_THROW(good->Start());
    good->Stop();
}

TEST(TerminalStart, StopPutsTheSignalActionsBack) {
    Pty pty(25, 80);
    const int sigs[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGSEGV, SIGABRT};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldHup {};
    sigaction(SIGHUP, &ignore, &oldHup);  // an ignored signal stays ignored
    struct sigaction before[std::size(sigs)]{};
    for (size_t i = 0; i < std::size(sigs); ++i) sigaction(sigs[i], nullptr, &before[i]);

    auto backend = MakeTerminalBackendOn(On(pty.slave(), "xterm-256color"));
    backend->Start();
    struct sigaction during {};
    sigaction(SIGHUP, nullptr, &during);
    EXPECT_EQ(during.sa_handler, SIG_IGN);
    sigaction(SIGTERM, nullptr, &during);
    EXPECT_NE(during.sa_handler, before[1].sa_handler);
    backend->Stop();

    for (size_t i = 0; i < std::size(sigs); ++i) {
        struct sigaction after {};
        sigaction(sigs[i], nullptr, &after);
        EXPECT_EQ(after.sa_handler, before[i].sa_handler) << "signal " << sigs[i];
    }
    sigaction(SIGHUP, &oldHup, nullptr);
}

// ----------------------------------------------------------------- signals

int gChildTty = -1;  // the pty a child runs on

// Runs `body` in a child process with the backend started on the pty and a
// frame shown; the child tells the parent through `ready` before `body`.
pid_t StartChild(Pty& pty, int ready, void (*body)(TerminalBackend&)) {
    gChildTty = pty.slave();
    pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);  // its own process group, so that Ctrl-Z can stop it
    setenv("LC_ALL", "C.UTF-8", 1);
    auto backend = MakeTerminalBackendOn(On(pty.slave(), "xterm-256color"));
    backend->Start();
    Pic f;
    FillFrame(f, 'x', 7, 1);
    backend->Present(f.f, nullptr, kAllRows);
    char c = 'R';
    if (write(ready, &c, 1) != 1) _exit(3);
    body(*backend);
    _exit(0);
}

bool WaitReady(int ready) {
    pollfd p{ready, POLLIN, 0};
    if (poll(&p, 1, kWaitMs) <= 0) return false;
    char c;
    return read(ready, &c, 1) == 1;
}

// waitpid with a bound; kills the child when it runs over.
bool WaitChild(pid_t pid, int& status, int options) {
    int64_t deadline = Now() + kWaitMs;
    for (;;) {
        pid_t r = waitpid(pid, &status, options | WNOHANG);
        if (r == pid) return true;
        if (r < 0 || Now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        timespec ts{0, 5'000'000};
        nanosleep(&ts, nullptr);
    }
}

struct SignalCase {
    const char* name;
    int signal;
    void (*body)(TerminalBackend&);
};

TEST(TerminalSignals, TerminalIsGivenBackWhenTheProcessDies) {
    const SignalCase cases[] = {
        {"SIGINT", SIGINT, [](TerminalBackend&) { raise(SIGINT); }},
        {"SIGTERM", SIGTERM, [](TerminalBackend&) { raise(SIGTERM); }},
        {"SIGHUP", SIGHUP, [](TerminalBackend&) { raise(SIGHUP); }},
        {"SIGQUIT", SIGQUIT, [](TerminalBackend&) { raise(SIGQUIT); }},
        {"abort", SIGABRT, [](TerminalBackend&) { std::abort(); }},
        {"SIGSEGV sent", SIGSEGV, [](TerminalBackend&) { kill(getpid(), SIGSEGV); }},
        {"SIGFPE sent", SIGFPE, [](TerminalBackend&) { kill(getpid(), SIGFPE); }},
        {"exit without Stop", 0, [](TerminalBackend&) { std::exit(0); }},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty(25, 80);
        termios before = pty.Modes();
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = StartChild(pty, ready[1], c.body);
        ASSERT_TRUE(WaitReady(ready[0]));
        int status = 0;
        ASSERT_TRUE(WaitChild(pid, status));
        close(ready[0]);
        close(ready[1]);
        if (c.signal == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else if (c.signal == SIGSEGV || c.signal == SIGFPE) {
            // The default action, or a memory checker's handler reporting it.
            EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == c.signal) ||
                        (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        }
        std::string out = pty.Read(1);
        ExpectSameModes(pty.Modes(), before);
        size_t enter = out.rfind("\033[?1049h");
        size_t leave = out.rfind("\033[?1049l");
        ASSERT_NE(leave, std::string::npos) << Printable(out.substr(out.size() > 200 ? out.size() - 200 : 0));
        EXPECT_TRUE(enter == std::string::npos || enter < leave);
        std::string tail = out.substr(leave > 60 ? leave - 60 : 0);
        EXPECT_TRUE(Contains(tail, "\033[?25h")) << Printable(tail);  // cursor shown
        EXPECT_TRUE(Contains(tail, "\033[?1006;1000l") || Contains(tail, "\033[?1000l")) << Printable(tail);
    }
}

TEST(TerminalSignals, CtrlZGivesTheTerminalBackAndContinueTakesItAgain) {
    Pty pty(25, 80);
    termios before = pty.Modes();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = StartChild(pty, ready[1], [](TerminalBackend& b) {
        raise(SIGTSTP);
        // Continued: the terminal is ours again, and a Resize asks for a repaint.
        termios t{};
        tcgetattr(gChildTty, &t);
        if (t.c_lflag & ICANON) _exit(6);
        pollfd p{b.InputFd(), POLLIN, 0};
        if (poll(&p, 1, kWaitMs) <= 0) _exit(4);
        Input in;
        if (!b.ReadInput(in) || in.type != Input::Type::Resize) _exit(5);
        Pic f;
        FillFrame(f, 'y', 7, 1);
        b.Present(f.f, nullptr, kAllRows);
        b.Stop();
        _exit(0);
    });
    ASSERT_TRUE(WaitReady(ready[0]));
    int status = 0;
    ASSERT_TRUE(WaitChild(pid, status, WUNTRACED));
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    std::string whileStopped = pty.Read(1);
    ExpectSameModes(pty.Modes(), before);
    EXPECT_TRUE(Contains(whileStopped, "\033[?1049l")) << Printable(whileStopped);

    kill(pid, SIGCONT);
    ASSERT_TRUE(WaitChild(pid, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string after = pty.Read(1);
    size_t enter = after.find("\033[?1049h");
    size_t repaint = after.find("yyyy");
    EXPECT_NE(enter, std::string::npos) << Printable(after);
    EXPECT_NE(repaint, std::string::npos);
    EXPECT_LT(enter, repaint);
    ExpectSameModes(pty.Modes(), before);
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
