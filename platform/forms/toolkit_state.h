// Private state of the forms toolkit, shared by its source files.
//
// One Toolkit object holds everything: the backend, the loaded windows, the
// text screen, the appearance settings, the frame being composed and the copy
// of the last presented frame, the event queue, the open popup, the headless
// backend's script and the terminal that is in use. Windows are
// kept by handle; a handle is never reused until StartHeadless/Shutdown, so a
// stale handle is recognised instead of reaching another window.
//
// Invariant: nothing holds a Win& or Control& across a handler call. Handlers
// may unload any window; code that runs after one looks the window up again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/event_loop.h"
#include "platform/forms.h"
#include "platform/forms/backend.h"
#include "platform/forms/headless.h"

namespace qb::forms::detail {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int kSettings = 18;
// Frames are presented at most this often; a change waits for the next slot.
constexpr int64_t kFlushIntervalMs = 16;

// Appearance setting indexes, by role.
enum Setting : int {
    kSetAccessKey = 0,
    kSetBorderBack = 1,
    kSetBorderFore = 2,
    kSetShadow = 3,
    kSetButtonText = 4,
    kSetDesktopBack = 5,
    kSetDesktopFore = 6,
    kSetDesktopChar = 7,
    kSetDisabled = 8,
    kSetMenuBack = 9,
    kSetMenuFore = 10,
    kSetSelectedBack = 11,
    kSetSelectedFore = 12,
    kSetScrollBack = 13,
    kSetScrollFore = 14,
    kSetButton3D = 15,
    kSetTitleBack = 16,
    kSetTitleFore = 17,
};

struct Rect {
    int top = 0, left = 0, height = 0, width = 0;
    int Bottom() const { return top + height; }  // one past the last row
    int Right() const { return left + width; }   // one past the last column
    bool Empty() const { return height <= 0 || width <= 0; }
    bool Contains(int row, int col) const {
        return row >= top && row < Bottom() && col >= left && col < Right();
    }
    // Inline: a composition asks it a few times for every control.
    Rect Intersect(const Rect& o) const {
        int t = std::max(top, o.top), l = std::max(left, o.left);
        int b = std::min(Bottom(), o.Bottom()), r = std::min(Right(), o.Right());
        return Rect{t, l, std::max(0, b - t), std::max(0, r - l)};
    }
    Rect Union(const Rect& o) const;  // the smallest rectangle holding both
};

// The rectangles a composition redraws: changes far apart (a counter, the
// board id, the progress bar) keep to their own cells instead of the
// rectangle around them all. Overlapping rectangles are merged, so they
// never overlap; when there are too many, they become the one around them all.
struct Damage {
    static constexpr int kMost = 6;
    Rect rects[kMost];
    int count = 0;

    static Damage Screen() {
        Damage d;
        d.rects[0] = Rect{0, 0, kRows, kCols};
        d.count = 1;
        return d;
    }
    void Add(const Rect& r);
    // The rows the rectangles cover, bit r for row r.
    uint32_t Rows() const;
};

struct Control {
    int number = 0;
    Kind kind = Kind::Label;
    std::string name;
    int container = 0;
    bool enabled = true, visible = true, tabStop = false;
    int top = 0, left = 0, height = 0, width = 0;
    int tabIndex = 0;
    int backColor = kDefaultColor, foreColor = kDefaultColor;
    std::string caption;  // caption of window, label, frame, button, menu entry
    std::string tag;
    int borderStyle = 0;
    int alignment = kAlignLeft;
    int comboStyle = kComboDropDownList;
    bool controlBox = true;

    std::vector<std::string> items;  // combo box list
    int listIndex = -1;

    int menuLevel = 0;
    bool separator = false;
    Shortcut shortcut{};

    bool isDefault = false, isCancel = false;
    char accessOverride = 0;  // message-box buttons: access letter without "&"
    int result = 0;           // message-box buttons: the box's result

    // Picture box: the inner cells (ScaleHeight x ScaleWidth) and print position.
    int currentX = 0, currentY = 0;
    int picRows = 0, picCols = 0;
    std::vector<Cell> picture;

    // Timer: next tick (kNever when not armed); a handler in progress is not
    // re-entered and a queued tick is not queued twice.
    int32_t interval = 0;
    int64_t due = kNever;
    bool timerRunning = false, timerQueued = false;

    // File chooser controls. A text box keeps its text in `caption`; the
    // drive, directory and file lists keep their entries in `items` with the
    // highlighted one in `listIndex` (chooser.h tells what each holds).
    std::string path;       // directory and file list: the directory shown
    std::string pattern;    // file list
    int openCount = 0;      // directory list: entries from the root to the current directory
    int topItem = 0;        // lists: the first entry shown
    int anchor = 0, caret = 0, scrollCol = 0;  // text box: selection ends, first column shown
    std::string typed;      // lists: the type-ahead prefix
    int64_t typedAt = 0;    // and when its last key came
};

struct Win {
    Window handle = -1;
    std::vector<Control> controls;  // [0] is the window itself
    // The controls in the order they are drawn (DrawOrder): containers and
    // kinds are fixed once a window is loaded, and so is this.
    std::vector<int> drawOrder;
    // Per entry of drawOrder, where it is drawn: its own rectangle (empty
    // for one not drawn: hidden, or a kind without cells) and its clip
    // through its containers. Worked out again by the first composition after
    // a change that may move, resize or hide a control (every such change
    // marks the whole screen dirty, which counts in Toolkit::layout).
    struct Placed {
        Rect own, clip;
    };
    mutable std::vector<Placed> placed;
    mutable uint64_t placedFor = 0;  // the Toolkit::layout they were worked out for
    std::vector<Binding> bindings;
    std::shared_ptr<Form> form;  // the window's owner, kept while it is loaded
    bool shown = false;
    int focus = 0;             // control number with the focus, 0: none
    bool internal = false;     // message box: not counted, not addressed by callers
    bool unloading = false;
    bool hasMenuBar = false;   // level-0 menu entries exist: the bar takes a row
    int mbStyle = 0;
    int mbResult = 0;

    Control& self() { return controls[0]; }
    const Control& self() const { return controls[0]; }
};

// The one open popup: a drop-down menu or a dropped combo-box list.
struct Popup {
    enum class Type : uint8_t { None, Menu, Combo } type = Type::None;
    Window window = -1;
    int control = 0;    // the bar entry or the combo box
    int highlight = 0;  // menu: item number (0 none); combo: item index
    int scroll = 0;     // combo: first item shown
};

struct Pending {
    Window window;
    int control;
    Event event;
    int keyCode;
    int shift;
};

// The headless backend's script and record: the input still to come, the
// idle hook, the message boxes shown and those up now, the pretended
// terminal size, what was presented. Cleared by StartHeadless; kept through
// Shutdown, so a test reads it after the toolkit has stopped.
struct HeadlessScript {
    std::deque<Input> input;
    std::shared_ptr<std::function<void()>> idle;
    std::vector<headless::MessageBoxRecord> log;
    // The boxes up right now, innermost last, with their place in the log
    // (SIZE_MAX once the log was cleared).
    struct Open {
        size_t id;
        size_t logIndex;
        headless::MessageBoxRecord record;
    };
    std::vector<Open> open;
    size_t nextId = 0;
    int rows = kRows, cols = kCols;
    uint64_t frames = 0, cells = 0;
};

// The toolkit as the event loop's source: the terminal's input, the timers
// and the screen in serving waits; in quiet waits only the screen (the last
// changes are drawn) and a stop signal, which cuts a pause short.
class ToolkitSource final : public events::Source {
public:
    bool Quiet() const override { return true; }
    int Descriptor(events::Mode mode) override;
    int64_t Due(events::Mode mode) override;
    void Woken(events::Mode mode) override;
    void Watched(events::Mode mode) override;
    events::Served Serve(const events::Pass& pass) override;
    bool BeforeSleep(int64_t wakeMs) override;
};

struct Toolkit {
    Toolkit() { loop.Add(source); }

    // The loop the toolkit's own waits (modal shows, message boxes, the
    // event loop) and the window's transfer wait on, and the toolkit's
    // part in it. Neither is reset.
    events::Loop loop;
    ToolkitSource source;
    // WaitForKey: where the first key goes instead of being routed; null
    // for every other wait.
    bool* keyTarget = nullptr;

    std::unique_ptr<Backend> backend;
    bool started = false;
    bool headless = false;

    std::vector<std::unique_ptr<Win>> windows;  // index = handle
    int loadedCount = 0;  // loaded windows other than message boxes
    std::vector<Window> zorder;  // shown windows, bottom to top; back() is active
    std::vector<Window> modal;   // modal shows and message boxes, innermost last
    Popup popup;
    std::deque<Pending> queue;

    int settings[kSettings] = {};

    // Plain text screen.
    Frame text{};
    int cursorRow = 0, cursorCol = 0;  // 0-based; cursorCol may be kCols (wrap pending)
    uint8_t textFore = 7, textBack = 0;
    bool displayShown = true;
    bool desktopImage = false;
    Frame desktop{};

    // Composition and presentation.
    Frame composed{};
    Frame presented{};
    bool havePresented = false;
    bool dirty = true;        // state changed since the last composition
    // Counts the changes that may show anywhere (MarkDirty), those that move
    // or hide controls among them; a window's placed controls hold one count.
    uint64_t layout = 1;
    // The cells the changes since the last composition may have touched; the
    // rest of `composed` still shows the current state. The whole screen
    // unless only controls that keep to their own rectangles changed.
    Damage damage = Damage::Screen();
    // The rows composed since the last presentation: elsewhere `composed`
    // and `presented` hold the same cells (bit r for row r).
    uint32_t composedRows = kAllRows;
    bool unpresented = true;  // composed frame not presented yet
    bool fullRepaint = true;  // next present draws every cell (start, resize)
    int64_t lastPresentMs = 0;

    // Timers: earliest due tick, recomputed when timersChanged.
    bool timersChanged = true;
    int64_t nextTimerDue = kNever;

    // Headless: called before a wait when no input is queued; returns true
    // when input has been supplied meanwhile. Empty on a real terminal.
    std::function<bool()> beforeIdleWait;
    uint64_t idleWaits = 0;  // in a row without input
    int64_t lastInputAskMs = INT64_MIN;  // when the backend was last asked for input
    bool inputSignalled = false;         // a sleep saw the input descriptor readable
    uint64_t hookCalls = 0;  // since the start
    uint64_t idleLimit = 100'000;

    // The window a stop signal closes (CloseOnStopSignals), -1 for none.
    Window closeOnStop = -1;

    HeadlessScript script;

    // The terminal backend that holds the process's terminal (started, not
    // yet stopped), whether or not the toolkit draws through it; and whether
    // the exit handler that gives it back is registered. Neither is reset.
    Backend* terminalInUse = nullptr;
    bool terminalExitHandlerSet = false;
};

Toolkit& Tk();

// Reset everything but the backend (StartHeadless, Shutdown).
void ResetState();
void DefaultSettings();

// ----------------------------------------------------------- lookups ----
Win* FindWin(Window w);             // nullptr when not loaded
Win& GetWin(Window w);              // raises 5 when not loaded (internal too)
Control& GetCtl(Ctl c);             // raises 5 for an unknown window or number
Win* InputTarget();                 // the window that receives keys, or nullptr
bool IsActive(const Win& w);
void BringToFront(Win& w);
void RemoveFromZorder(Window w);
int LoadedCount();

// Load a window; internal windows are message boxes.
Window LoadInternal(const WindowDef& def, bool internal, std::shared_ptr<Form> form = {});
// Remove a window without raising Unload.
void Discard(Window w);

// ---------------------------------------------------------- geometry ----
Rect WindowRect(const Win& w);
Rect ClientRect(const Win& w);  // screen cells of the client area
Rect Interior(const Win& w, const Control& c);  // where children of c are placed
Rect ControlRect(const Win& w, const Control& c);  // screen cells of c
Rect ClipRect(const Win& w, const Control& c);     // visible part of c
bool EffectiveVisible(const Win& w, const Control& c);
bool EffectiveEnabled(const Win& w, const Control& c);
int BackOf(const Win& w, const Control& c);
int ForeOf(const Win& w, const Control& c);
// Draw order: containers before their children, definition order otherwise.
void DrawOrder(const Win& w, std::vector<int>& out);

// --------------------------------------------------------- captions -----
struct Caption {
    std::string text;      // "&" markers removed, "&&" as "&"
    int accessPos = -1;    // index in text of the access letter
    std::string shortcut;  // after a tab (menu captions)
};
Caption ParseCaption(std::string_view raw, bool menu);
char AccessKeyOf(const Control& c);  // upper-case letter, or 0
bool SameKey(char a, int code);      // access letter against a key code
// Split text into lines at CR LF, CR or LF.
std::vector<std::string_view> SplitLines(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);

// ----------------------------------------------------------- drawing ----
class Canvas {
public:
    Canvas(Frame& frame, Rect clip);
    Canvas Clipped(const Rect& r) const { return Canvas(*frame_, clip_.Intersect(r)); }
    const Rect& clip() const { return clip_; }
    // One cell; nothing outside the clip. Inline: text and borders are drawn
    // cell by cell.
    void Put(int row, int col, uint8_t ch, int fore, int back) {
        if (!clip_.Contains(row, col)) return;
        (*frame_)[row][col] = Cell{ch, static_cast<uint8_t>(fore & 15), static_cast<uint8_t>(back & 15)};
    }
    // Whether any cell of the row is inside the clip.
    bool ShowsRow(int row) const { return !clip_.Empty() && row >= clip_.top && row < clip_.Bottom(); }
    void Fill(const Rect& r, uint8_t ch, int fore, int back);
    // Bytes from col on; returns the column after the last one.
    int Text(int row, int col, std::string_view text, int fore, int back);
    // A caption with its access letter in the access-key colour.
    void CaptionText(int row, int col, const Caption& cap, int fore, int back, bool disabled);
    void Box(const Rect& r, int fore, int back, bool doubleLine = false);
    void Shade(const Rect& r);  // shadow: keep the glyphs, dim the colours
    // The shadow a box casts: two columns on its right, a row under it.
    void ShadowOf(const Rect& box);

private:
    // Cells [from, to) of a row, and of a column, clipped.
    void Row(int row, int from, int to, uint8_t ch, int fore, int back);
    void Column(int col, int from, int to, uint8_t ch, int fore, int back);

    Frame* frame_;
    Rect clip_;
};

// Composes the cells inside `limit` afresh; those outside are left as they
// are. Every layer is drawn again inside the limit, so the cells there come
// out as a composition of the whole screen would give them.
void Compose(Frame& out, const Rect& limit);
// The same within each of `count` rectangles that do not overlap.
void Compose(Frame& out, const Rect* limits, int count);
void DrawWindow(Frame& out, const Win& w, bool active, const Rect* limits, int count);
void DrawPopup(Frame& out, const Rect& limit);

// ---------------------------------------------------------- kinds -------
// What each control kind does; unknown kinds draw nothing and take no keys.
struct KindOps {
    bool focusable = false;
    bool container = false;
    void (*draw)(Canvas& cv, const Win& w, const Control& c) = nullptr;
    // A key for the focused control; true when it was used.
    bool (*key)(Win& w, Control& c, int code, int shift) = nullptr;
    void (*click)(Win& w, Control& c, int row, int col, bool doubleClick) = nullptr;
};
const KindOps& OpsFor(Kind k);

extern const KindOps kLabelOps;
extern const KindOps kFrameOps;
extern const KindOps kComboOps;
extern const KindOps kButtonOps;
extern const KindOps kPictureOps;
extern const KindOps kInertOps;

// Combo box list popup.
void OpenCombo(Win& w, Control& c);
Rect ComboListFrame(const Win& w, const Control& c);  // the dropped list's box, its frame included
Rect ComboListRect(const Win& w, const Control& c);   // the items inside that frame
int ComboListRows(const Control& c);
bool ComboPopupKey(Win& w, Control& c, int code, int shift, bool& keyUp);
bool ComboPopupClick(int row, int col);
void DrawComboList(Frame& out, const Win& w, const Control& c, const Rect& limit);
void SelectItem(Win& w, Control& c, int index, bool byUser);

// File chooser controls: text box, drive, directory and file lists
// (chooser.h and its sources).
extern const KindOps kTextBoxOps;
extern const KindOps kDriveListOps;
extern const KindOps kDirListOps;
extern const KindOps kFileListOps;
bool IsChooser(Kind k);
// At load: the lists start on the process's current directory.
void ChooserLoad(Win& w, Control& c);
// Their properties: Text, ListIndex, ListCount, Drive, Path, Pattern,
// FileName, SelStart, SelLength; 5 where the kind has none.
Value ChooserGet(const Win& w, const Control& c, std::string_view property);
void ChooserSetText(Win& w, Control& c, std::string_view property, const std::string& text);
void ChooserSetNumber(Win& w, Control& c, std::string_view property, int32_t value);
// A list's entry by index (5 when out of range).
std::string ChooserItem(const Control& c, int index);

// Picture box storage.
void PictureResize(const Win& w, Control& c);
void PictureFill(const Win& w, Control& c);
int PictureRows(const Control& c);
int PictureCols(const Control& c);

// Menus.
struct BarSlot {
    int control;
    int col;    // screen column of the slot
    int width;  // caption + one blank each side
};
void BarLayout(const Win& w, std::vector<BarSlot>& out);
bool HasItems(const Win& w, int bar);
bool Selectable(const Win& w, const Control& item);
void DrawMenuBar(Canvas& cv, const Win& w);
void DrawDropDown(Frame& out, const Win& w, int bar, int highlight, const Rect& limit);
Rect DropDownRect(const Win& w, int bar);
bool MenuShortcut(Win& w, int code, int shift);
bool MenuAccessKey(Win& w, int code);
void OpenMenu(Win& w, int bar);
bool MenuPopupKey(int code, int shift);
bool MenuPopupClick(int row, int col);
bool MenuBarClick(Win& w, int row, int col);
void ClosePopup();
void ClosePopupsOf(Window w);

// ------------------------------------------------------------ focus -----
bool CanFocus(const Win& w, const Control& c);
void TabOrder(const Win& w, std::vector<int>& out);
void MoveFocus(Win& w, int number);  // posts LostFocus and GotFocus
void FocusStep(Win& w, bool backwards);
void FixFocus(Win& w);  // the focused control can no longer take it: move on
void InitialFocus(Win& w);

// ----------------------------------------------------------- events -----
void Post(Window w, int control, Event e, int keyCode = 0, int shift = 0);
bool HasHandler(const Win& w, int control, Event e);
Handler HandlerFor(const Win& w, int control, Event e);
bool DispatchQueue();  // true when a handler ran or an event was consumed
void DropEventsOf(Window w);
void HandleInput(const Input& in);
// A stop signal came (Input::Type::Stop): close the window named for it as
// its close box does, or end the program by the signal when none is.
void CloseForStopSignal(int signal);
void PressButton(Win& w, Control& c);

// ----------------------------------------------------------- timers -----
void ArmTimer(Control& c);
int64_t NextTimerDue();
bool QueueDueTimers(int64_t now);
void RunTimer(const Pending& p, Handler h, EventArgs& args);

// ---------------------------------------------------------- present -----
void MarkDirty();  // anything may look different: compose the whole screen
// A change that shows only inside the control's own cells (a label's text, a
// picture's cells): only they are composed again.
void MarkDamaged(const Win& w, const Control& c);
const Frame& CurrentFrame();  // composes when dirty
void FlushIfDue(int64_t now);
int64_t FlushDeadline(int64_t now);
void Start(std::unique_ptr<Backend> backend);

// ---------------------------------------------------------- headless ----
// Thrown by a headless wait that would never end.
void RaiseStalled(const char* why);

}  // namespace qb::forms::detail
