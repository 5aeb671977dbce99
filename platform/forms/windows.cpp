// The window registry: loading a window from its definition, showing,
// hiding, unloading, moving. A window loads hidden; its Load handler runs
// before LoadWindow returns, its Unload handler before it goes (and may
// refuse by setting the cancel flag).
#include <algorithm>

#include "platform/errors.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms {
namespace detail {
namespace {

[[noreturn]] void BadDefinition(size_t entry, const char* why) {
    throw Error(kErrIllegalFunctionCall, "window definition entry " + std::to_string(entry) + ": " + why);
}

// A null definition string becomes empty text, so the fields a definition leaves out need no check
// in FromDef.
std::string Str(const char* s) { return s ? std::string(s) : std::string(); }

Control FromDef(const ControlDef& d, int number) {
    Control c;
    c.number = number;
    c.kind = d.kind;
    c.name = Str(d.name);
    c.container = d.container;
    c.enabled = d.enabled;
    c.visible = d.visible;
    c.tabStop = d.tabStop;
    c.top = d.top;
    c.left = d.left;
    c.height = d.height;
    c.width = d.width;
    c.tabIndex = d.tabIndex;
    c.backColor = d.backColor;
    c.foreColor = d.foreColor;
    c.caption = Str(d.caption);
    c.interval = d.interval;
    c.tag = Str(d.tag);
    c.borderStyle = d.borderStyle;
    c.alignment = d.alignment;
    c.comboStyle = d.comboStyle;
    c.menuLevel = d.menuLevel;
    c.separator = d.separator;
    c.shortcut = d.shortcut;
    c.isDefault = d.isDefault;
    c.isCancel = d.isCancel;
    c.controlBox = d.controlBox;
    // Entry 0 is the window itself, so whatever container its definition names is replaced by 0.
    if (number == 0) {
        c.container = 0;
        c.visible = true;  // shown or not is the window's state, not a property
    }
    return c;
}

bool ValidColour(int c) { return c == kDefaultColor || (c >= 0 && c <= 15); }

// Throws at the first bad entry. LoadInternal calls it before it touches the registry, so a
// refused definition leaves nothing behind, and the later steps can use the entries without
// checking them again.
void Validate(const WindowDef& def) {
    if (def.controls.empty() || def.controls[0].kind != Kind::Window)
        BadDefinition(0, "the first entry must be the window");
    bool sawBar = false;
    for (size_t i = 0; i < def.controls.size(); ++i) {
        const ControlDef& d = def.controls[i];
        if (i > 0 && d.kind == Kind::Window) BadDefinition(i, "a second window entry");
        if (d.height < 0 || d.width < 0) BadDefinition(i, "negative size");
        if (!ValidColour(d.backColor) || !ValidColour(d.foreColor)) BadDefinition(i, "colour out of range");
        if (d.interval < 0) BadDefinition(i, "negative interval");
        if (d.kind == Kind::Menu) {
            if (d.menuLevel < 0 || d.menuLevel > 1) BadDefinition(i, "menu level must be 0 or 1");
            // Menu levels 0, 1, 1 pass; a 1 with no 0 anywhere before it is refused. Once a bar
            // entry has been seen, other controls may stand between it and its items.
            if (d.menuLevel == 1 && !sawBar) BadDefinition(i, "menu item without a bar entry above it");
            sawBar = sawBar || d.menuLevel == 0;
            // The container of a menu entry is not checked because LoadInternal overwrites it with
            // 0.
            continue;
        }
        if (i == 0) continue;
        // A container must have a lower index than its content: entry 3 may name 0, 1 or 2. That
        // rules out cycles and self-containment, and keeps the lookup below within the list.
        if (d.container < 0 || size_t(d.container) >= i) BadDefinition(i, "container must come before it");
        Kind k = def.controls[size_t(d.container)].kind;
        if (k != Kind::Window && k != Kind::Frame && k != Kind::PictureBox)
            BadDefinition(i, "container is not a window, frame or picture box");
    }
    // Control 0 is a valid target here: it binds a handler to the window itself, as Load and
    // Unload do.
    for (const Binding& b : def.bindings)
        if (b.control < 0 || size_t(b.control) >= def.controls.size() || !b.handler)
            throw Error(kErrIllegalFunctionCall, "binding to control " + std::to_string(b.control));
}

}  // namespace

Window LoadInternal(const WindowDef& def, bool internal, std::shared_ptr<Form> form) {
    Validate(def);
    Toolkit& tk = Tk();
    auto win = std::make_unique<Win>();
    Window handle = Window(tk.windows.size());
    win->handle = handle;
    win->internal = internal;
    win->bindings.assign(def.bindings.begin(), def.bindings.end());
    win->form = form;
    for (size_t i = 0; i < def.controls.size(); ++i) {
        win->controls.push_back(FromDef(def.controls[i], int(i)));
        Control& c = win->controls.back();
        if (c.kind == Kind::Menu) c.container = 0;
        if (c.kind == Kind::Menu && c.menuLevel == 0) win->hasMenuBar = true;
    }
    DrawOrder(*win, win->drawOrder);
    for (Control& c : win->controls) {
        if (c.kind == Kind::PictureBox) PictureResize(*win, c);
        if (c.kind == Kind::Timer) ArmTimer(c);
        if (IsChooser(c.kind)) ChooserLoad(*win, c);
    }
    tk.windows.push_back(std::move(win));
    if (!internal) ++tk.loadedCount;
    tk.timersChanged = true;
    if (Handler h = HandlerFor(*tk.windows.back(), 0, Event::Load)) {
        EventArgs args;
        args.window = handle;
        std::shared_ptr<Form> keep = form;
        try {
            h(args);
        } catch (...) {
            Discard(handle);  // no half-loaded window stays behind
            throw;
        }
    }
    return handle;
}

}  // namespace detail

using namespace detail;

Window LoadWindow(const WindowDef& def) { return LoadInternal(def, false); }

Window LoadWindow(const WindowDef& def, std::shared_ptr<Form> form) {
    return LoadInternal(def, false, std::move(form));
}

Form* FormOf(Window w) {
    Win* win = FindWin(w);
    return win && !win->internal ? win->form.get() : nullptr;
}

Window FindWindow(std::string_view name) {
    for (const auto& win : Tk().windows)
        if (win && !win->internal && win->self().name == name) return win->handle;
    return -1;
}

void Show(Window w) {
    Win& win = GetWin(w);
    // A window coming up over an open menu or list takes the input from it.
    if (Tk().popup.window != w) ClosePopup();
    // Only a hidden window gets its initial focus set; showing one that is already up just brings
    // it to the front.
    if (!win.shown) {
        win.shown = true;
        InitialFocus(win);
    }
    BringToFront(win);
}

// Ignores a handle without a window and a window already hidden, so it can be repeated. The window
// stays loaded and Show can bring it back.
void Hide(Window w) {
    Win* win = FindWin(w);
    if (!win || !win->shown) return;
    win->shown = false;
    RemoveFromZorder(w);
    ClosePopupsOf(w);
    MarkDirty();
}

bool Unload(Window w) {
    Win* win = FindWin(w);
    if (!win) return true;
    if (win->unloading) return false;  // Unload again from its own Unload handler
    int16_t cancel = 0;
    if (Handler h = HandlerFor(*win, 0, Event::Unload)) {
        win->unloading = true;
        EventArgs args;
        args.cancel = &cancel;
        args.window = w;
        std::shared_ptr<Form> keep = win->form;
        try {
            h(args);
        } catch (...) {
            if (Win* again = FindWin(w)) again->unloading = false;
            throw;
        }
        win = FindWin(w);
        if (!win) return true;
        win->unloading = false;
        if (cancel != 0) return false;
    }
    Discard(w);
    return true;
}

// A window loaded as internal answers false here, just as LoadInternal leaves it out of the loaded
// count.
bool IsLoaded(Window w) {
    Win* win = FindWin(w);
    return win && !win->internal;
}

bool IsShown(Window w) {
    Win* win = FindWin(w);
    return win && win->shown;
}

int LoadedWindowCount() { return LoadedCount(); }

void Move(Ctl c, int left, int top, int width, int height) {
    Win& w = GetWin(c.window);
    Control& ctl = GetCtl(c);
    // A size of -1 keeps the current one: width -1 with height 10 changes only the height. Both
    // checks come before the first assignment, so a refused move changes nothing.
    if (width < -1 || height < -1) throw Error(kErrIllegalFunctionCall, "negative size");
    if (ctl.kind == Kind::Menu) throw Error(kErrIllegalFunctionCall, "a menu entry has no place");
    ctl.left = left;
    ctl.top = top;
    if (width >= 0) ctl.width = width;
    if (height >= 0) ctl.height = height;
    if (ctl.kind == Kind::PictureBox) PictureResize(w, ctl);
    // Closes the popup even if another control of the same window opened it; popups of other
    // windows stay.
    if (Tk().popup.window == c.window) ClosePopup();
    MarkDirty();
}

}  // namespace qb::forms
