// The terminal device: opening it, its modes, its signals, its size, and
// the two directions between it and the toolkit (terminal_output.h,
// terminal_input.h).
#include "platform/forms/terminal_backend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/forms/terminal_input.h"
#include "platform/forms/terminal_output.h"
#include "platform/forms/terminal_signals.h"
#include "platform/forms/terminal_terminfo.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms {
namespace {

// How long the rest of an escape sequence may take to follow its Esc; a
// lone Esc is the Escape key after it.
constexpr int kEscapeDelayMs = 25;
constexpr int64_t kDoubleClickMs = 500;
constexpr size_t kReadSize = 4096;  // bytes taken from the terminal per read

bool IsUtf8Codeset() {
    const char* cs = nl_langinfo(CODESET);
    return cs != nullptr && (strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "utf8") == 0);
}

class TerminalBackendImpl final : public TerminalBackend {
public:
    explicit TerminalBackendImpl(TerminalOptions options) : options_(std::move(options)) {
        if (!options_.write) {
            options_.write = [](int fd, const void* bytes, size_t count) { return ::write(fd, bytes, count); };
        }
        if (!options_.hangUp) options_.hangUp = [] { kill(getpid(), SIGHUP); };
    }
    ~TerminalBackendImpl() override { Stop(); }

    void Start() override;
    void Stop() override { Teardown(); }
    bool Fits() override;
    void Present(const Frame& frame, const Frame* previous, uint32_t rows) override;
    int InputFd() override { return started_ ? epoll_ : -1; }
    bool ReadInput(Input& in) override;
    bool UnicodeGlyphs() override { return unicode_; }
    int ColorDepth() override { return started_ ? terminal_.colors : 0; }

private:
    void OpenTerminal();
    void SetModes();
    void UpdateGeometry();
    std::string EnterSequence() const;
    std::string LeaveSequence() const;
    void Teardown();
    void Send(const std::string& bytes);

    void Collect();
    bool ReadBytes(std::vector<Input>& raw);
    void Take(const std::vector<Input>& raw);
    void DrainWake();
    void Kick();
    void Press(Input in);
    void Resized();
    void HangUp();

    TerminalOptions options_;
    bool started_ = false;
    pid_t owner_ = 0;  // the process that took the terminal
    bool haveOriginal_ = false;
    bool signalsInstalled_ = false;
    bool loaded_ = false;  // the terminal's description is loaded
    bool gone_ = false;  // the terminal hung up
    int inFd_ = -1;
    int outFd_ = -1;
    int ownedFd_ = -1;
    int wake_[2] = {-1, -1};
    int epoll_ = -1;
    termios original_{};
    termios program_{};
    bool unicode_ = false;

    terminfo::Description terminal_;
    std::unique_ptr<TerminalOutput> output_;
    std::unique_ptr<TerminalInputParser> parser_;
    std::string out_;

    int lines_ = kRows, columns_ = kCols;
    bool needFull_ = true;
    bool noticeShown_ = false;  // the terminal shows the notice to enlarge it

    std::deque<Input> queue_;
    bool kicked_ = false;  // a wake-up byte stands for queued input
    bool resizePending_ = false;
    bool resumePending_ = false;
    bool stopPending_ = false;  // a stop signal's wake-up, not yet queued
    int64_t lastPressMs_ = INT64_MIN / 2;
    int lastPressRow_ = -1, lastPressCol_ = -1;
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
    // One terminal per process: the toolkit's state names the backend that
    // holds it, for the next one to refuse and for the exit handler below.
    detail::Toolkit& tk = detail::Tk();
    if (tk.terminalInUse != nullptr) throw Error(kErrIllegalFunctionCall, "the terminal is already in use");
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

        std::string term = options_.termName;
        if (term.empty()) {
            const char* env = std::getenv("TERM");
            if (env != nullptr) term = env;
        }
        if (term.empty()) throw Error(kErrDeviceUnavailable, "the terminal type is not set (TERM)");
        const std::string quoted = terminfo::Quoted(term);
        if (!terminfo::Load(term.c_str(), outFd_, terminal_)) {
            throw Error(kErrDeviceUnavailable, "unknown terminal type " + quoted);
        }
        loaded_ = true;
        if (!terminal_.cursorAddress || terminal_.clear.empty()) {
            throw Error(kErrDeviceUnavailable, "the terminal type " + quoted + " cannot place the cursor");
        }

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

        term_signals::Install(outFd_, wake_[1], original_, original_);
        signalsInstalled_ = true;
        started_ = true;
        gone_ = false;
        tk.terminalInUse = this;
        owner_ = getpid();

        output_ = std::make_unique<TerminalOutput>(terminal_, unicode_);
        parser_ = std::make_unique<TerminalInputParser>(terminal_.keys, unicode_);
        queue_.clear();
        kicked_ = resizePending_ = resumePending_ = stopPending_ = false;
        SetModes();
        UpdateGeometry();
        Send(EnterSequence());
        needFull_ = true;
        noticeShown_ = false;

        // A handler may end the process with std::exit from anywhere: the
        // terminal is still given back. The state object exists before the
        // exit handler is registered, so it is destroyed only after the
        // handler ran.
        if (!tk.terminalExitHandlerSet) {
            tk.terminalExitHandlerSet = true;
            std::atexit([] {
                if (Backend* inUse = detail::Tk().terminalInUse) inUse->Stop();
            });
        }
    } catch (...) {
        Teardown();
        throw;
    }
}

// Character-at-a-time input without echo; Ctrl-C, Ctrl-Z and Ctrl-\ keep
// their signals. Ctrl-S, Ctrl-Q, Ctrl-V and Ctrl-O are keys too, output never
// stops on a stray Ctrl-S, Enter arrives as CR and bytes keep all 8 bits.
void TerminalBackendImpl::SetModes() {
    program_ = original_;
    program_.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
    program_.c_lflag |= ISIG;
    program_.c_iflag &= ~tcflag_t(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    program_.c_cc[VMIN] = 1;
    program_.c_cc[VTIME] = 0;
    tcsetattr(outFd_, TCSADRAIN, &program_);
    term_signals::SetProgramMode(program_);
}

// The terminal's size, where the screen sits on it, and what a handler
// writes to leave the terminal (its bottom line depends on the size when
// there is no alternate screen to leave).
void TerminalBackendImpl::UpdateGeometry() {
    winsize ws{};
    if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        lines_ = ws.ws_row;
        columns_ = ws.ws_col;
    }
    output_->SetSize(lines_, columns_);

    term_signals::SetSequences(EnterSequence(), LeaveSequence());
}

std::string TerminalBackendImpl::EnterSequence() const {
    const terminfo::Description& t = terminal_;
    return t.enterScreen + t.keypadOn + t.mouseOn + t.cursorOff;
}

std::string TerminalBackendImpl::LeaveSequence() const {
    const terminfo::Description& t = terminal_;
    std::string leave = t.sgr0 + t.mouseOff + t.keypadOff + t.cursorOn;
    if (!t.leaveScreen.empty()) return leave + t.leaveScreen;
    // Without an alternate screen the program's screen would stay: it is
    // cleared, and the shell's prompt comes on the last row.
    return leave + t.clear + terminfo::Cup(terminal_, lines_ - 1, 0);
}

// Undo whatever Start has done, in reverse order; safe on a partial start.
void TerminalBackendImpl::Teardown() {
    // A forked child (that did not start it) must not take the terminal from
    // under its parent: it only lets go of its copies.
    bool mine = !started_ || getpid() == owner_;
    if (started_ && mine && !gone_) Send(LeaveSequence());
    if (haveOriginal_ && mine) tcsetattr(outFd_, TCSADRAIN, &original_);
    haveOriginal_ = false;
    if (signalsInstalled_) term_signals::Uninstall();
    signalsInstalled_ = false;
    if (loaded_) terminfo::Unload(terminal_);
    loaded_ = false;
    if (epoll_ >= 0) close(epoll_);
    epoll_ = -1;
    for (int& fd : wake_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    if (ownedFd_ >= 0) close(ownedFd_);
    ownedFd_ = inFd_ = outFd_ = -1;
    queue_.clear();
    output_.reset();
    parser_.reset();
    if (detail::Tk().terminalInUse == this) detail::Tk().terminalInUse = nullptr;
    started_ = false;
}

bool TerminalBackendImpl::Fits() {
    if (!started_) return false;
    return lines_ >= kLeastRows && columns_ >= kCols;
}

// ------------------------------------------------------------------ output

void TerminalBackendImpl::Send(const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t w = options_.write(outFd_, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w < 0 && errno == EIO) gone_ = true;  // the terminal hung up
            break;
        }
        p += w;
        left -= size_t(w);
    }
}

void TerminalBackendImpl::Present(const Frame& frame, const Frame* previous, uint32_t rows) {
    if (!started_ || gone_) return;
    out_.clear();
    if (!Fits()) {
        // Too small for the screen: one plain notice per size, the frames
        // kept from it until the terminal is large enough again.
        if (!noticeShown_) {
            const std::string lines[] = {"The terminal is " + SizeText(columns_, lines_) + ".",
                                         "Please enlarge it to at least " + SizeText(kCols, kLeastRows) + "."};
            output_->Notice(lines, 2, out_);
            noticeShown_ = true;
        }
        needFull_ = true;
    } else {
        output_->Draw(frame, needFull_ ? nullptr : previous, rows, out_);
        needFull_ = false;
        noticeShown_ = false;
    }
    if (!out_.empty()) Send(out_);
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
            if (buf[i] == term_signals::kWakeStop) stopPending_ = true;
        }
    }
    kicked_ = false;
}

bool TerminalBackendImpl::ReadInput(Input& in) {
    if (!started_) return false;
    if (queue_.empty()) Collect();
    if (queue_.empty()) return false;
    in = queue_.front();
    queue_.pop_front();
    if (queue_.empty() && kicked_) {
        // The wake-up for the rest is not needed any more; a signal's wake-up
        // read with it is served now.
        DrainWake();
        if (resizePending_ || resumePending_ || stopPending_) Collect();
    }
    if (!queue_.empty()) Kick();  // keeps InputFd readable for the rest
    return true;
}

// Serves what the terminal and the signals have sent. Both are asked with
// poll() first: nothing is read from a terminal that has sent nothing.
void TerminalBackendImpl::Collect() {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {inFd_, POLLIN, 0}};
    int watched = gone_ ? 1 : 2;
    if (poll(fds, nfds_t(watched), 0) <= 0) return;
    if (fds[0].revents & POLLIN) DrainWake();
    if (resumePending_) {
        // The handlers reset the attributes while the program was stopped,
        // and the terminal may have been used by another program meanwhile.
        output_->Forget();
        resizePending_ = true;
    }
    if (resizePending_) Resized();
    resizePending_ = resumePending_ = false;
    if (stopPending_) {
        // Before any key: the program ends, whatever was typed meanwhile.
        stopPending_ = false;
        queue_.push_front(Input{Input::Type::Stop, term_signals::PendingStop()});
    }
    if (gone_ || watched < 2) return;
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return;

    std::vector<Input> raw;
    if (!ReadBytes(raw)) return;
    // A sequence cut short by the read: its rest follows at once if it is
    // one, or the Esc was typed alone.
    while (parser_->Pending()) {
        pollfd p{inFd_, POLLIN, 0};
        if (poll(&p, 1, kEscapeDelayMs) <= 0 || !ReadBytes(raw)) {
            parser_->Expire(raw);
            break;
        }
    }
    Take(raw);
}

// One read of the terminal into the parser; false when it has gone away.
bool TerminalBackendImpl::ReadBytes(std::vector<Input>& raw) {
    char buf[kReadSize];
    ssize_t n;
    do {
        n = read(inFd_, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
        HangUp();
        return false;
    }
    parser_->Feed(std::string_view(buf, size_t(n)), raw);
    return true;
}

// The terminal has gone (end of file or an error on it): nothing more will
// come from it and nothing drawn reaches anyone. The program ends the way a
// hang-up ends it.
void TerminalBackendImpl::HangUp() {
    if (gone_) return;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, inFd_, nullptr);  // it would stay ready forever
    gone_ = true;
    options_.hangUp();
}

void TerminalBackendImpl::Take(const std::vector<Input>& raw) {
    // While the notice to enlarge the terminal shows, keys and clicks would
    // act on controls nobody sees: they are dropped.
    bool hidden = !Fits();
    for (const Input& in : raw) {
        if (hidden) continue;
        if (in.type == Input::Type::Mouse) {
            Press(in);
        } else {
            queue_.push_back(in);
        }
    }
}

// A press in terminal cells to one on the screen; a press on the cell of the
// press before, soon after it, is a double click, and a third starts over.
void TerminalBackendImpl::Press(Input in) {
    in.row -= output_->Top();
    in.col -= output_->Left();
    if (in.row < 0 || in.row >= kRows || in.col < 0 || in.col >= kCols) return;
    int64_t now = clock::NowMs();
    in.doubleClick =
        now - lastPressMs_ <= kDoubleClickMs && in.row == lastPressRow_ && in.col == lastPressCol_;
    lastPressMs_ = in.doubleClick ? INT64_MIN / 2 : now;
    lastPressRow_ = in.row;
    lastPressCol_ = in.col;
    queue_.push_back(in);
}

void TerminalBackendImpl::Resized() {
    UpdateGeometry();
    needFull_ = true;
    noticeShown_ = false;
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
