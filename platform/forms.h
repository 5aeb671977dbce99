// Character-cell forms toolkit.
//
// Windows are defined as data: a table of ControlDef entries whose position is
// the control number (entry 0 is the window itself) and a separate table that
// binds (control, event) pairs to handlers: plain procedures, or member
// functions of the object that owns the window and its state (a Form, kept
// alive by the toolkit for as long as its window is loaded). The toolkit draws
// them on an 80 x 25 screen of CP437 cells in the 16-colour palette, over a
// desktop, with menus, shadows and message boxes, and serves their events.
//
// Two layers share the screen: the plain text screen (Cls, Locate, Print) and
// the window display (desktop, windows). While the window display is hidden
// the text screen shows.
//
// One thread: handlers run only inside RunEventLoop, ShowModal, MessageBox,
// DoEvents and WaitEvents, and in the serving waits of EventLoop(); each runs
// to its end unless it yields (calls one of those), and yields nest.
//
// Errors are qb::Error: 5 for an illegal argument (an appearance value out of
// range, an unknown control or property, a handle made for a control of
// another kind, a terminal under 80 x 24 when the window display is shown).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/common/event_loop.h"

namespace qb::forms {

// ---------------------------------------------------------------- keys ----

// Shift-state bits of key events and shortcut keys.
constexpr int kShiftMask = 1;
constexpr int kCtrlMask = 2;
constexpr int kAltMask = 4;

// Key codes. Printable characters are their CP437 byte (letters as typed);
// Ctrl+letter is 1..26 with kCtrlMask; Alt+letter is the upper-case letter
// with kAltMask. Keys without a character have codes from 256 on.
enum KeyCode : int {
    kKeyBackspace = 8,
    kKeyTab = 9,
    kKeyEnter = 13,
    kKeyEscape = 27,
    kKeySpace = 32,
    kKeyUp = 256,
    kKeyDown,
    kKeyLeft,
    kKeyRight,
    kKeyHome,
    kKeyEnd,
    kKeyPageUp,
    kKeyPageDown,
    kKeyInsert,
    kKeyDelete,
    kKeyF1,  // F1 ... F12 follow in order
    kKeyF12 = kKeyF1 + 11,
};

struct Shortcut {
    int keyCode = 0;  // 0: none
    int shift = 0;
};

// -------------------------------------------------------- definitions ----

enum class Kind : uint8_t {
    Window,
    Label,
    Frame,
    ComboBox,
    CommandButton,
    PictureBox,
    Timer,
    Menu,
    TextBox,
    DriveList,
    DirList,
    FileList,
};

enum class Event : uint8_t {
    Load,
    Unload,
    Click,
    DblClick,
    Change,
    PathChange,
    PatternChange,
    GotFocus,
    LostFocus,
    KeyUp,
    Timer,
};

constexpr int kAlignLeft = 0;
constexpr int kAlignRight = 1;
constexpr int kAlignCenter = 2;

constexpr int kComboDropDownList = 2;

constexpr int kDefaultColor = -1;  // the toolkit's colour for the role

// One entry of a window definition; fields in the fixed definition order.
struct ControlDef {
    const char* name = "";
    Kind kind = Kind::Label;
    int container = 0;  // control number of the container (0: the window)
    bool enabled = true;
    bool visible = true;
    bool tabStop = false;
    int top = 0, left = 0, height = 0, width = 0;
    int tabIndex = 0;
    int backColor = kDefaultColor;
    int foreColor = kDefaultColor;
    const char* caption = "";  // window, label, frame, button, menu
    int32_t interval = 0;      // timer: milliseconds
    const char* tag = "";
    int borderStyle = 0;       // 0 none, 1 single line
    int alignment = kAlignLeft;  // label
    int comboStyle = kComboDropDownList;
    int listIndex = -1;        // combo box: selected item at load
    int menuLevel = 0;         // menu: 0 bar entry, 1 item of the bar entry above it
    bool separator = false;    // menu item drawn as a line, never chosen
    Shortcut shortcut{};       // menu item
    bool isDefault = false;    // command button pressed by Enter
    bool isCancel = false;     // command button pressed by Esc
    bool controlBox = true;    // window: close box in the title bar
};

// What a handler receives. KeyUp fills keyCode and shift; Unload gives the
// cancel flag (set it non-zero to refuse the unload).
struct EventArgs {
    int keyCode = 0;
    int shift = 0;
    int16_t* cancel = nullptr;
    int window = -1;  // the window whose control raised the event (also for Load)
    int control = 0;  // the number of that control (0: the window itself)
};

// What runs for a bound event: a plain procedure (a captureless lambda
// converts too, so a definition table stays constant data), or a member
// function together with the object it runs on, which is how a handler
// reaches its window's state.
class Handler {
public:
    using Procedure = void (*)(EventArgs& args);

    constexpr Handler() = default;
    constexpr Handler(std::nullptr_t) {}
    template <class F>
        requires std::convertible_to<F, Procedure>
    constexpr Handler(F procedure) : procedure_(procedure) {}

    // The member function `Member` of `owner`; the owner must outlive the
    // window the handler is bound in (a Form given to LoadWindow does).
    template <auto Member, class Owner>
    static Handler Of(Owner& owner) {
        Handler h;
        h.owner_ = &owner;
        h.member_ = [](void* self, EventArgs& args) { (static_cast<Owner*>(self)->*Member)(args); };
        return h;
    }

    explicit constexpr operator bool() const { return procedure_ != nullptr || member_ != nullptr; }
    void operator()(EventArgs& args) const {
        if (member_ != nullptr) member_(owner_, args);
        else procedure_(args);
    }

private:
    Procedure procedure_ = nullptr;
    void* owner_ = nullptr;
    void (*member_)(void* owner, EventArgs& args) = nullptr;
};

struct Binding {
    int control;  // control number (0: the window)
    Event event;
    Handler handler;
};

// A binding of `event` on `control` to the member function `Member` of `owner`.
template <auto Member, class Owner>
Binding Bind(Owner& owner, int control, Event event) {
    return Binding{control, event, Handler::Of<Member>(owner)};
}

struct WindowDef {
    std::span<const ControlDef> controls;
    std::span<const Binding> bindings;
};

// ----------------------------------------------------------- handles ----

using Window = int;  // handle returned by LoadWindow

struct Ctl {
    Window window = -1;
    int number = 0;  // 0: the window itself
};

// ---------------------------------------------------------- start-up ----

// Start on the real terminal (ncursesw) or headless (tests: see headless.h).
// The terminal is given back as it was by Shutdown, at a normal exit, on
// SIGINT, SIGTERM and SIGHUP and on a fatal error.
void StartTerminal();
void StartHeadless();
// Run by the handler of a signal that ends the program, after the terminal
// is given back and before the signal ends it (the program drops its serial
// lines there). It must be async-signal-safe; null for none.
void SetSignalLastAction(void (*action)());
// From now on the first SIGINT, SIGTERM or SIGHUP closes `w` as its close
// box does: its Unload handler runs where events are served, so the program
// ends by its own way out (and then ends itself by the signal, which
// StopSignalReceived names). Until then, and for a second stop signal, the
// terminal is given back at once and the signal ends the process.
void CloseOnStopSignals(Window w);
// The stop signal received since CloseOnStopSignals, 0 before one came.
int StopSignalReceived();
// A descriptor that is readable once one has come (for a wait that serves no
// events); -1 before CloseOnStopSignals.
int StopSignalDescriptor();
// Why the screen cannot be drawn on this process's terminal, `reason` ""
// when it can: standard input or output not a terminal, TERM unset, "dumb"
// or unknown, or a terminal smaller than 80 x 24 (the 80 x 25 screen's last
// row holds only the desktop). Only the last sets `tooSmall`; its reason
// names both sizes and reads as a whole sentence.
struct TerminalCheck {
    std::string reason;
    bool tooSmall = false;
};
TerminalCheck CheckTerminal();
void Shutdown();
bool Started();

// ---------------------------------------------------------- windows -----

// The object a window belongs to: it holds the window's state and binds its
// handlers to its own member functions.
class Form {
public:
    virtual ~Form() = default;
};

// Load a window hidden; its Load event runs before this returns. With a
// form, the toolkit keeps the form alive while the window is loaded and
// while one of its handlers runs, and lets it go when the window is unloaded
// (or the toolkit shut down).
Window LoadWindow(const WindowDef& def);
Window LoadWindow(const WindowDef& def, std::shared_ptr<Form> form);
// The form of a loaded window (nullptr when it has none or is not loaded).
Form* FormOf(Window w);
// The first loaded window whose window entry (control 0) has this name, -1
// when none is loaded.
Window FindWindow(std::string_view name);
void Show(Window w);
// Show and serve events until the window is hidden or unloaded.
void ShowModal(Window w);
void Hide(Window w);
// Raise Unload (the handler may cancel); returns true when the window is gone.
// Unloading a window that is not loaded does nothing and returns true;
// Unload from the window's own Unload handler returns false.
bool Unload(Window w);
bool IsLoaded(Window w);
bool IsShown(Window w);
int LoadedWindowCount();
void Move(Ctl c, int left, int top, int width = -1, int height = -1);

// ---------------------------------------------------------- controls ----

// By name (raises 5 when unknown) or by number.
Ctl Find(Window w, std::string_view name);
Ctl ByNumber(Window w, int number);
std::string NameOf(Ctl c);

// Properties by name: Caption, Text, Enabled, Visible, ForeColor, BackColor,
// BorderStyle, Left, Top, Width, Height, ScaleWidth, ScaleHeight, CurrentX,
// CurrentY, ListIndex, ListCount, Interval, Tag, Default, Cancel, and for the
// file chooser's controls Drive, Path, Pattern, FileName, SelStart, SelLength.
// Flags read back as -1 (true) or 0.
//
// The file chooser's controls; the lists start on the process's current
// directory, and names are kept and drawn byte for byte:
//   text box        Text; SelStart and SelLength (setting SelStart ends the
//                   selection; the text is selected by the program, for
//                   example in its GotFocus handler).
//   drive list      Drive: the current drive, a mount point ("/" first in
//                   the list); set it to any path to take the drive that
//                   holds that path. ListIndex, ListCount, ListItem.
//   directory list  Path; its entries (ListItem) are the full paths of the
//                   drive's root and the directories down to Path, then
//                   Path's subdirectories; ListIndex is the highlighted
//                   entry, counted from the root (0).
//   file list       Path; Pattern ("*.*" at load, letter case ignored,
//                   several separated by ";"); FileName, the selected file
//                   ("" when none); ListIndex (-1 when none).
// Change (drive and directory lists) and the file list's Click and DblClick
// are raised for what the user does, not for values set in code; the file
// list's PathChange and PatternChange whenever the value changes.
using Value = std::variant<int32_t, std::string>;
Value Get(Ctl c, std::string_view property);
void Set(Ctl c, std::string_view property, const Value& value);

// Typed shorthands for the common properties (no look-up of a name).
std::string Caption(Ctl c);
void SetCaption(Ctl c, std::string_view text);
std::string Text(Ctl c);
void SetText(Ctl c, std::string_view text);
bool Enabled(Ctl c);
void SetEnabled(Ctl c, bool on);
bool Visible(Ctl c);
void SetVisible(Ctl c, bool on);
int ListIndex(Ctl c);
void SetListIndex(Ctl c, int index);
void SetInterval(Ctl c, int32_t ms);
void SetForeColor(Ctl c, int color);
void SetBackColor(Ctl c, int color);
void SetCurrentXY(Ctl c, int x, int y);
int Width(Ctl c);
int Height(Ctl c);
// The file chooser's controls: Drive (drive list), Path (directory and file
// list), Pattern and FileName (file list), SelStart and SelLength (text box).
std::string Drive(Ctl c);
void SetDrive(Ctl c, std::string_view path);
std::string Path(Ctl c);
void SetPath(Ctl c, std::string_view path);
std::string Pattern(Ctl c);
void SetPattern(Ctl c, std::string_view pattern);
std::string FileName(Ctl c);
void SetSelStart(Ctl c, int start);
void SetSelLength(Ctl c, int length);

// Raises 5 for a control that cannot take the focus (disabled, hidden, or a
// kind that never takes it: label, frame, timer, menu entry). The window
// remembers the focus while hidden.
void SetFocus(Ctl c);
Ctl Focused();  // in the window that gets the keys; window -1 when nothing has the focus

void AddItem(Ctl c, std::string_view text);
void ClearItems(Ctl c);
int ListCount(Ctl c);
std::string ListItem(Ctl c, int index);

// Picture box: clear sets CurrentX, CurrentY to 0; print writes from there
// without a line break, clipped at the inner edge, and advances CurrentX.
void PictureClear(Ctl c);
void PicturePrint(Ctl c, std::string_view text);

// ------------------------------------------------- controls by kind ----

// A control whose kind is checked once, when the handle is made (error 5 for
// another kind), and then known to the compiler: the functions below take
// only the kinds that have the property, so a misspelt property, a value of
// the wrong type or a property the kind does not have is a compile error.
// The program keeps these handles from the moment its window is loaded;
// they stay valid until the window is unloaded.
Ctl OfKind(Ctl c, Kind kind);

template <Kind K>
class KindCtl {
public:
    KindCtl() = default;
    explicit KindCtl(Ctl c) : ctl_(OfKind(c, K)) {}
    Ctl ctl() const { return ctl_; }
    Window window() const { return ctl_.window; }

private:
    Ctl ctl_;
};

using WindowCtl = KindCtl<Kind::Window>;
using LabelCtl = KindCtl<Kind::Label>;
using FrameCtl = KindCtl<Kind::Frame>;
using ComboCtl = KindCtl<Kind::ComboBox>;
using ButtonCtl = KindCtl<Kind::CommandButton>;
using PictureCtl = KindCtl<Kind::PictureBox>;
using TimerCtl = KindCtl<Kind::Timer>;
using MenuCtl = KindCtl<Kind::Menu>;
using TextBoxCtl = KindCtl<Kind::TextBox>;
using DriveListCtl = KindCtl<Kind::DriveList>;
using DirListCtl = KindCtl<Kind::DirList>;
using FileListCtl = KindCtl<Kind::FileList>;

// Which kinds have which properties.
template <Kind K>
concept HasCaptionKind =
    K == Kind::Window || K == Kind::Label || K == Kind::Frame || K == Kind::CommandButton || K == Kind::Menu;
template <Kind K>
concept HasTextKind = K == Kind::ComboBox || K == Kind::TextBox || K == Kind::DriveList;
template <Kind K>
concept ListKind = K == Kind::ComboBox || K == Kind::DriveList || K == Kind::DirList || K == Kind::FileList;
template <Kind K>
concept VisualKind = K != Kind::Timer;             // Visible, ForeColor, BackColor
template <Kind K>
concept PlacedKind = K != Kind::Timer && K != Kind::Menu;  // a place and a size
template <Kind K>
concept FocusKind = K == Kind::ComboBox || K == Kind::CommandButton || K == Kind::PictureBox ||
                    K == Kind::TextBox || K == Kind::DriveList || K == Kind::DirList || K == Kind::FileList;
template <Kind K>
concept PathKind = K == Kind::DirList || K == Kind::FileList;

template <Kind K> requires HasCaptionKind<K>
std::string Caption(KindCtl<K> c) { return Caption(c.ctl()); }
template <Kind K> requires HasCaptionKind<K>
void SetCaption(KindCtl<K> c, std::string_view text) { SetCaption(c.ctl(), text); }
template <Kind K> requires HasTextKind<K>
std::string Text(KindCtl<K> c) { return Text(c.ctl()); }
template <Kind K> requires HasTextKind<K>
void SetText(KindCtl<K> c, std::string_view text) { SetText(c.ctl(), text); }
template <Kind K>
bool Enabled(KindCtl<K> c) { return Enabled(c.ctl()); }
template <Kind K>
void SetEnabled(KindCtl<K> c, bool on) { SetEnabled(c.ctl(), on); }
template <Kind K> requires VisualKind<K>
bool Visible(KindCtl<K> c) { return Visible(c.ctl()); }
template <Kind K> requires VisualKind<K>
void SetVisible(KindCtl<K> c, bool on) { SetVisible(c.ctl(), on); }
template <Kind K> requires VisualKind<K>
void SetForeColor(KindCtl<K> c, int color) { SetForeColor(c.ctl(), color); }
template <Kind K> requires VisualKind<K>
void SetBackColor(KindCtl<K> c, int color) { SetBackColor(c.ctl(), color); }
template <Kind K> requires PlacedKind<K>
void Move(KindCtl<K> c, int left, int top, int width = -1, int height = -1) {
    Move(c.ctl(), left, top, width, height);
}
template <Kind K> requires PlacedKind<K>
int Width(KindCtl<K> c) { return Width(c.ctl()); }
template <Kind K> requires PlacedKind<K>
int Height(KindCtl<K> c) { return Height(c.ctl()); }
template <Kind K> requires FocusKind<K>
void SetFocus(KindCtl<K> c) { SetFocus(c.ctl()); }
template <Kind K> requires ListKind<K>
int ListIndex(KindCtl<K> c) { return ListIndex(c.ctl()); }
template <Kind K> requires ListKind<K>
void SetListIndex(KindCtl<K> c, int index) { SetListIndex(c.ctl(), index); }
template <Kind K> requires ListKind<K>
int ListCount(KindCtl<K> c) { return ListCount(c.ctl()); }
template <Kind K> requires ListKind<K>
std::string ListItem(KindCtl<K> c, int index) { return ListItem(c.ctl(), index); }
inline void AddItem(ComboCtl c, std::string_view text) { AddItem(c.ctl(), text); }
inline void SetInterval(TimerCtl c, int32_t ms) { SetInterval(c.ctl(), ms); }
inline void PictureClear(PictureCtl c) { PictureClear(c.ctl()); }
inline void PicturePrint(PictureCtl c, std::string_view text) { PicturePrint(c.ctl(), text); }
inline void SetCurrentXY(PictureCtl c, int x, int y) { SetCurrentXY(c.ctl(), x, y); }
inline std::string Drive(DriveListCtl c) { return Drive(c.ctl()); }
inline void SetDrive(DriveListCtl c, std::string_view path) { SetDrive(c.ctl(), path); }
template <Kind K> requires PathKind<K>
std::string Path(KindCtl<K> c) { return Path(c.ctl()); }
template <Kind K> requires PathKind<K>
void SetPath(KindCtl<K> c, std::string_view path) { SetPath(c.ctl(), path); }
inline std::string Pattern(FileListCtl c) { return Pattern(c.ctl()); }
inline void SetPattern(FileListCtl c, std::string_view pattern) { SetPattern(c.ctl(), pattern); }
inline std::string FileName(FileListCtl c) { return FileName(c.ctl()); }
inline void SetSelStart(TextBoxCtl c, int start) { SetSelStart(c.ctl(), start); }
inline void SetSelLength(TextBoxCtl c, int length) { SetSelLength(c.ctl(), length); }

// Columns of the longest line / number of lines; CR LF, CR or LF end a line,
// so a text ending in CR LF has an empty last line.
int TextWidth(std::string_view text);
int TextHeight(std::string_view text);

// ------------------------------------------------------- message box ----

constexpr int kMbOk = 0;
constexpr int kMbOkCancel = 1;
constexpr int kMbAbortRetryIgnore = 2;

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;

// Modal, centred, sized to its text; returns the button's result. Lines end
// at CR LF, CR or LF; long ones wrap at about 70 columns. It also shows while
// the window display is hidden. Before the toolkit is started it writes
// "title: text" to standard error and returns the first button's result.
// A style other than 0, 1 or 2 raises 5.
int MessageBox(std::string_view text, int style = kMbOk, std::string_view title = "");

// ------------------------------------------------------------ events ----

// Serve every pending event (keys, mouse, due timers) without blocking;
// returns the number of loaded windows.
int DoEvents();
// The same, except that the program's own changes are left for the next wait
// to draw (WaitEvents, DrawPending, ...) unless an event was served: a loop
// that serves events between the steps of its work, several of which change
// the screen, draws once a round instead of once a step.
int DoEventsDrawLater();

// Serve events, sleeping in poll() at most until deadlineMs (qb::clock) or
// until `fd` (when >= 0) is readable, then return the number of loaded
// windows. It also returns as soon as it has served something (a key, a
// click, a timer tick), so that the caller's loop can look at its flags.
// deadlineMs INT64_MAX means no deadline. Never spins: an idle wait costs
// no CPU.
int WaitEvents(int64_t deadlineMs, int fd = -1);

// The event loop the toolkit's waits wait on, with the toolkit as one of its
// sources: in serving waits the terminal's input, the timers and the screen;
// in quiet waits (events::Mode::Pause, Drain) only the screen, so the last
// changes show while the program waits, and, after CloseOnStopSignals, a
// stop signal, which ends a pause at once. A front end waits on it for
// whatever it waits for, so that the window stays served meanwhile.
events::Loop& EventLoop();

// Draw the changes not on the screen yet, as far as the flush cap (a frame
// every 16 ms, about 60 a second) allows now, serving no events. Returns when
// the rest may be drawn, INT64_MAX when nothing is left to draw. A wait that
// serves no events sleeps no later than that and calls again, so the screen
// shows the latest state while the program waits.
int64_t DrawPending();
// Draw the pending changes at once, whatever the flush cap (a transfer's end).
void DrawPendingNow();

// Serve events for as long as at least one window is loaded.
void RunEventLoop();

// Sleep until a key is pressed (consumed, returns true) or deadlineMs.
bool WaitForKey(int64_t deadlineMs);

// ----------------------------------------------------------- screen -----

int ScreenRows();     // 25
int ScreenColumns();  // 80

// The window display; Show raises 5 on a terminal under 80 x 24.
void HideDisplay();
void ShowDisplay();
bool DisplayShown();

// The plain text screen. Rows and columns count from 1 here.
void Cls();
void Locate(int row, int column);
void SetTextColor(int fore, int back = 0);
void Print(std::string_view text);  // CR LF / LF move to the next row

// Appearance settings 0..17 (colours 0-15, on/off any number, index 7 0-255);
// raises 5 when out of range. Setting 7 to 0 takes the current text screen as
// the desktop image.
void SetAppearance(int index, int value);
int Appearance(int index);

}  // namespace qb::forms
