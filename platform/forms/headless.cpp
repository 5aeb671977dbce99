// The headless backend: frames are kept instead of drawn, input comes from a
// script, and the screen is read back as text and colours. A wait that would
// block with nothing scripted first calls the OnIdle hook, then advances the
// manual clock to its deadline, or throws Stalled when it has none.
#include <deque>
#include <memory>

#include "platform/forms/headless.h"
#include "platform/forms/headless_log.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms {
namespace headless {
namespace {

using State = forms::detail::HeadlessScript;

State& S() { return forms::detail::Tk().script; }

class HeadlessBackend final : public Backend {
public:
    void Start() override {}
    void Stop() override {}
    bool Fits() override { return S().rows >= kLeastRows && S().cols >= kCols; }
    void Present(const Frame& frame, const Frame* previous, uint32_t) override {
        State& s = S();
        ++s.frames;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                if (!previous || !((*previous)[r][c] == frame[r][c])) ++s.cells;
    }
    int InputFd() override { return -1; }
    bool ReadInput(Input& in) override {
        State& s = S();
        if (s.input.empty()) return false;
        in = s.input.front();
        s.input.pop_front();
        return true;
    }
};

// Before a wait: true when input is there, after giving OnIdle its chance.
bool BeforeIdleWait() {
    State& s = S();
    if (s.input.empty() && s.idle) {
        // Held while it runs, since the hook may replace itself.
        std::shared_ptr<std::function<void()>> hook = s.idle;
        (*hook)();
    }
    return !s.input.empty();
}

const Frame& Shown() { return forms::detail::CurrentFrame(); }

void CheckRow(int row) {
    if (row < 0 || row >= kRows) throw std::out_of_range("screen row " + std::to_string(row));
}

}  // namespace

namespace detail {

size_t LogMessageBox(std::string_view text, std::string_view title, int style) {
    if (!forms::detail::Tk().headless) return SIZE_MAX;
    State& s = S();
    MessageBoxRecord record{std::string(text), std::string(title), style, 0};
    s.log.push_back(record);
    s.open.push_back(State::Open{s.nextId, s.log.size() - 1, record});
    return s.nextId++;
}

void LogResult(size_t id, int result) {
    State& s = S();
    for (auto it = s.open.begin(); it != s.open.end(); ++it) {
        if (it->id != id) continue;
        if (it->logIndex < s.log.size()) s.log[it->logIndex].result = result;
        s.open.erase(it);
        return;
    }
}

}  // namespace detail

Cell At(int row, int col) {
    CheckRow(row);
    if (col < 0 || col >= kCols) throw std::out_of_range("screen column " + std::to_string(col));
    return Shown()[row][col];
}

std::string Span(int row, int col, int width) {
    CheckRow(row);
    std::string out;
    for (int c = std::max(0, col); c < std::min(kCols, col + width); ++c) out += Glyph(Shown()[row][c].ch);
    return out;
}

std::string Row(int row) { return Span(row, 0, kCols); }

std::string RowBytes(int row) {
    CheckRow(row);
    std::string out;
    for (const Cell& c : Shown()[row]) out += static_cast<char>(c.ch);
    return out;
}

std::string Screen() {
    std::string out;
    for (int r = 0; r < kRows; ++r) {
        if (r) out += '\n';
        out += Row(r);
    }
    return out;
}

void PushKey(int code, int shift) {
    Input in;
    in.type = Input::Type::Key;
    in.code = code;
    in.shift = shift;
    S().input.push_back(in);
}

void PushText(std::string_view text) {
    for (char ch : text) PushKey(static_cast<unsigned char>(ch));
}

void PushClick(int row, int col, bool doubleClick) {
    Input in;
    in.type = Input::Type::Mouse;
    in.code = 1;
    in.row = row;
    in.col = col;
    in.doubleClick = doubleClick;
    S().input.push_back(in);
}

void PushResize() {
    Input in;
    in.type = Input::Type::Resize;
    S().input.push_back(in);
}

void ClearInput() { S().input.clear(); }
bool InputPending() { return !S().input.empty(); }
void OnIdle(std::function<void()> hook) {
    S().idle = hook ? std::make_shared<std::function<void()>>(std::move(hook)) : nullptr;
}
const std::vector<MessageBoxRecord>& MessageBoxes() { return S().log; }
void ClearMessageBoxes() {
    State& s = S();
    s.log.clear();
    for (State::Open& o : s.open) o.logIndex = SIZE_MAX;
}

const MessageBoxRecord* ActiveMessageBox() {
    const State& s = S();
    return s.open.empty() ? nullptr : &s.open.back().record;
}

void SetTerminalSize(int rows, int cols) {
    S().rows = rows;
    S().cols = cols;
}

uint64_t FramesPresented() { return S().frames; }
uint64_t CellsPresented() { return S().cells; }
void SetIdleLimit(uint64_t waits) { forms::detail::Tk().idleLimit = waits; }

}  // namespace headless

namespace detail {
void RaiseStalled(const char* why) { throw headless::Stalled(std::string("headless toolkit stalled: ") + why); }
}  // namespace detail

void StartHeadless() {
    detail::Toolkit& tk = detail::Tk();
    if (tk.backend || tk.started) Shutdown();
    tk.script = detail::HeadlessScript{};
    detail::ResetState();
    tk.headless = true;
    tk.beforeIdleWait = headless::BeforeIdleWait;
    detail::Start(std::make_unique<headless::HeadlessBackend>());
}

}  // namespace qb::forms
