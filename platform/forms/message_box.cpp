// Message box: a modal window sized to its text and centred on the screen,
// with the buttons of its style in a row below the text. Left/Right/Tab move
// between the buttons, Enter presses the focused one (the first at the
// start), a button's letter presses it with or without Alt, Esc gives OK in
// style 0, Cancel in style 1 and nothing in style 2. Other windows get no
// input meanwhile; timers keep ticking.
#include <algorithm>
#include <cstdio>

#include "platform/errors.h"
#include "platform/forms/headless_log.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms {
namespace detail {
namespace {

constexpr int kWrapColumns = 70;
constexpr int kButtonWidth = 10;
constexpr int kButtonGap = 2;
constexpr int kMaxLines = kRows - 6;

struct ButtonInfo {
    const char* caption;
    char letter;  // access letter of a caption without "&"
    int result;
};

struct Style {
    std::vector<ButtonInfo> buttons;
    int cancel;  // button index pressed by Esc, -1 none
};

Style StyleOf(int style) {
    switch (style) {
    case kMbOk: return {{{"OK", 'O', kIdOk}}, 0};
    case kMbOkCancel: return {{{"OK", 'O', kIdOk}, {"Cancel", 'C', kIdCancel}}, 1};
    case kMbAbortRetryIgnore:
        return {{{"&Abort", 0, kIdAbort}, {"&Retry", 0, kIdRetry}, {"&Ignore", 0, kIdIgnore}}, -1};
    default: throw Error(kErrIllegalFunctionCall, "message box style " + std::to_string(style));
    }
}

// The text's lines, long ones wrapped at a blank before column 70 (or cut
// there when a word is longer); empty lines after the last one are dropped.
std::vector<std::string> WrapText(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view line : SplitLines(text)) {
        while (int(line.size()) > kWrapColumns) {
            size_t cut = line.rfind(' ', size_t(kWrapColumns));
            if (cut == std::string_view::npos || cut == 0) cut = size_t(kWrapColumns);
            out.emplace_back(line.substr(0, cut));
            line.remove_prefix(cut);
            if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        }
        out.emplace_back(line);
    }
    while (out.size() > 1 && out.back().empty()) out.pop_back();
    if (int(out.size()) > kMaxLines) out.resize(size_t(kMaxLines));
    return out;
}

void ButtonPressed(EventArgs& args) {
    Win* w = FindWin(args.window);
    if (!w) return;
    w->mbResult = w->controls[size_t(args.control)].result;
    Hide(args.window);
}

}  // namespace
}  // namespace detail

using namespace detail;

int MessageBox(std::string_view text, int style, std::string_view title) {
    Style buttonSet = StyleOf(style);
    Toolkit& tk = Tk();
    if (!tk.started) {
        // Nowhere to ask: say it on the error stream and take the first button.
        std::fprintf(stderr, "%.*s: %.*s\n", int(title.size()), title.data(), int(text.size()), text.data());
        return buttonSet.buttons.front().result;
    }
    std::vector<std::string> lines = WrapText(text);
    std::string joined;
    int textWidth = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += '\n';
        joined += lines[i];
        textWidth = std::max(textWidth, int(lines[i].size()));
    }
    int n = int(buttonSet.buttons.size());
    int rowWidth = n * kButtonWidth + (n - 1) * kButtonGap;
    int inner = std::min(kCols - 2, std::max({textWidth, rowWidth, int(title.size()) + 2}) + 4);
    int height = int(lines.size()) + 6, width = inner + 2;
    std::string titleText(title);

    std::vector<ControlDef> defs;
    defs.push_back(ControlDef{.name = "MessageBox", .kind = Kind::Window, .top = (kRows - height) / 2,
                              .left = (kCols - width) / 2, .height = height, .width = width,
                              .caption = titleText.c_str(), .borderStyle = 1, .controlBox = false});
    defs.push_back(ControlDef{.name = "Text", .kind = Kind::Label, .top = 1, .left = 2,
                              .height = int(lines.size()), .width = textWidth, .caption = joined.c_str()});
    std::vector<Binding> bindings;
    int firstLeft = (inner - rowWidth) / 2;
    for (int i = 0; i < n; ++i) {
        defs.push_back(ControlDef{.name = "Button", .kind = Kind::CommandButton, .tabStop = true,
                                  .top = int(lines.size()) + 2, .left = firstLeft + i * (kButtonWidth + kButtonGap),
                                  .height = 2, .width = kButtonWidth, .tabIndex = i,
                                  .caption = buttonSet.buttons[size_t(i)].caption, .isCancel = i == buttonSet.cancel});
        bindings.push_back(Binding{i + 2, Event::Click, ButtonPressed});
    }
    Window w = LoadInternal(WindowDef{defs, bindings}, true);
    Win& win = GetWin(w);
    win.mbStyle = style;
    for (int i = 0; i < n; ++i) {
        Control& b = win.controls[size_t(i + 2)];
        b.accessOverride = buttonSet.buttons[size_t(i)].letter;
        b.result = buttonSet.buttons[size_t(i)].result;
    }
    win.focus = 2;
    // The box goes, and its log entry is closed, however the wait ends.
    struct Gone {
        Window w;
        size_t logId;
        int result = 0;
        ~Gone() {
            Discard(w);
            headless::detail::LogResult(logId, result);
        }
    } gone{w, headless::detail::LogMessageBox(text, title, style)};
    ShowModal(w);
    Win* after = FindWin(w);
    int result = after ? after->mbResult : 0;
    if (result == 0) result = buttonSet.cancel >= 0 ? buttonSet.buttons[size_t(buttonSet.cancel)].result : buttonSet.buttons.front().result;
    gone.result = result;
    return result;
}

}  // namespace qb::forms
