// Controls by name or number, and their properties by name or through the
// typed accessors, which reach the same code without a look-up of the
// property's name. Names compare without regard to case. A property the control's kind does not have, an
// unknown name, or a value out of range raises error 5. Flags read back as
// -1 (true) or 0.
#include <algorithm>
#include <charconv>

#include "platform/errors.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms {
namespace detail {
namespace {

// Reads and writes of properties meet in two switches over this enum, GetProperty and SetProperty.
// Callers with a name come through Get and Set, which look it up in kProps; the typed accessors
// come through Read and Write, which take the enum value and fetch the name from the same table.
// The name travels along because the chooser functions select by it. Values are either a 32-bit
// number or a string, converted on the way in by ToInt, ToText or Colour. The setters also carry
// the side effects of a change, such as redrawing, moving the focus, re-arming a timer or closing
// a popup.
enum class Prop {
    Caption, Text, Enabled, Visible, ForeColor, BackColor, BorderStyle, Left, Top, Width, Height,
    ScaleWidth, ScaleHeight, CurrentX, CurrentY, ListIndex, ListCount, Interval, Tag, Default,
    Cancel, TabIndex, TabStop, Alignment, Name, Drive, Path, Pattern, FileName, SelStart, SelLength,
};

struct PropName {
    const char* name;
    Prop prop;
};

// Searched in both directions, by name and by enum value, so a new enumerator needs a row here as
// well as a case in both switches.
constexpr PropName kProps[] = {
    {"Caption", Prop::Caption},     {"Text", Prop::Text},           {"Enabled", Prop::Enabled},
    {"Visible", Prop::Visible},     {"ForeColor", Prop::ForeColor}, {"BackColor", Prop::BackColor},
    {"BorderStyle", Prop::BorderStyle}, {"Left", Prop::Left},       {"Top", Prop::Top},
    {"Width", Prop::Width},         {"Height", Prop::Height},       {"ScaleWidth", Prop::ScaleWidth},
    {"ScaleHeight", Prop::ScaleHeight}, {"CurrentX", Prop::CurrentX}, {"CurrentY", Prop::CurrentY},
    {"ListIndex", Prop::ListIndex}, {"ListCount", Prop::ListCount}, {"Interval", Prop::Interval},
    {"Tag", Prop::Tag},             {"Default", Prop::Default},     {"Cancel", Prop::Cancel},
    {"TabIndex", Prop::TabIndex},   {"TabStop", Prop::TabStop},     {"Alignment", Prop::Alignment},
    {"Name", Prop::Name},           {"Drive", Prop::Drive},         {"Path", Prop::Path},
    {"Pattern", Prop::Pattern},     {"FileName", Prop::FileName},   {"SelStart", Prop::SelStart},
    {"SelLength", Prop::SelLength},
};

[[noreturn]] void Illegal(std::string detail) { throw Error(kErrIllegalFunctionCall, detail); }

// An enumerator without a row would give an empty name, which would then reach the error messages
// and the chooser functions.
const char* PropertyName(Prop prop) {
    for (const PropName& p : kProps)
        if (p.prop == prop) return p.name;
    return "";
}

Prop Lookup(std::string_view name) {
    for (const PropName& p : kProps)
        if (EqualsNoCase(p.name, name)) return p.prop;
    Illegal("unknown property " + std::string(name));
}

[[noreturn]] void NotHere(std::string_view property, const Control& c) {
    Illegal("control " + c.name + " has no property " + std::string(property));
}

bool HasCaption(Kind k) {
    return k == Kind::Window || k == Kind::Label || k == Kind::Frame || k == Kind::CommandButton ||
           k == Kind::Menu;
}
bool IsList(Kind k) { return k == Kind::ComboBox; }

// A string counts as a number only if all of it is a decimal integer that fits 32 bits: "-12"
// gives -12, while "", " 5", "+5", "12x" and "3000000000" raise the error.
int32_t ToInt(const Value& v) {
    if (const int32_t* i = std::get_if<int32_t>(&v)) return *i;
    const std::string& s = std::get<std::string>(v);
    int32_t out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // from_chars stops quietly at the first character it cannot use, so the end pointer has to be
    // compared too; without that "12x" would pass as 12.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) Illegal("not a number: " + s);
    return out;
}

std::string ToText(const Value& v) {
    if (const std::string* s = std::get_if<std::string>(&v)) return *s;
    return std::to_string(std::get<int32_t>(v));
}

// Setters take any nonzero number as true, so a flag read as -1 can be written back unchanged.
Value Flag(bool b) { return int32_t(b ? -1 : 0); }

int32_t Colour(const Value& v) {
    int32_t c = ToInt(v);
    if (c < 0 || c > 15) Illegal("colour out of range: " + std::to_string(c));
    return c;
}

// After a change of Enabled or Visible: the focus and an open popup follow.
void AfterStateChange(Win& w) {
    // The focus is settled before the popup is looked at, and both steps rely on the new state
    // being stored in the control already.
    FixFocus(w);
    Popup& p = Tk().popup;
    // The function is not told which control changed, so it tests the popup's owner after every
    // change in that window. A popup belonging to another window stays open.
    if (p.window == w.handle && p.type != Popup::Type::None) {
        const Control& c = w.controls[size_t(p.control)];
        if (!EffectiveVisible(w, c) || !EffectiveEnabled(w, c)) ClosePopup();
    }
    MarkDirty();
}

void SetCaptionOrText(Win& w, Control& c, std::string_view property, std::string text) {
    if (IsChooser(c.kind)) {
        ChooserSetText(w, c, property, text);
        return;
    }
    if (IsList(c.kind)) {
        if (text.empty()) {
            SelectItem(w, c, -1, false);
            return;
        }
        auto exact = std::find(c.items.begin(), c.items.end(), text);
        if (exact == c.items.end())
            exact = std::find_if(c.items.begin(), c.items.end(),
                                 [&](const std::string& i) { return EqualsNoCase(i, text); });
        if (exact == c.items.end()) Illegal("no item " + text + " in " + c.name);
        SelectItem(w, c, int(exact - c.items.begin()), false);
        return;
    }
    if (!HasCaption(c.kind)) NotHere(property, c);
    if (c.caption == text) return;
    c.caption = std::move(text);
    // A label's text shows in its own cells only; any other caption may
    // show elsewhere too (a menu's in the bar, an access key's underline).
    if (c.kind == Kind::Label) {
        MarkDamaged(w, c);
    } else {
        MarkDirty();
    }
}

void SetBool(bool& field, bool on) {
    if (field == on) return;
    field = on;
    MarkDirty();
}


// `property` is the name the caller used, for the messages and the file
// chooser's controls; the typed accessors pass the property's own name.
Value GetProperty(Ctl ctl, Prop prop, std::string_view property) {
    Win& w = GetWin(ctl.window);
    Control& c = GetCtl(ctl);
    switch (prop) {
    case Prop::Caption:
    case Prop::Text:
        if (IsChooser(c.kind)) return ChooserGet(w, c, property);
        // With nothing selected, or an index beyond the items, the text reads as an empty string
        // and not as an error.
        if (IsList(c.kind))
            return c.listIndex >= 0 && c.listIndex < int(c.items.size()) ? c.items[size_t(c.listIndex)]
                                                                         : std::string();
        if (!HasCaption(c.kind)) NotHere(property, c);
        return c.caption;
    case Prop::Enabled: return Flag(c.enabled);
    // Number 0 stands for the window itself, whose visibility is kept in w.shown and not in the
    // control's own flag.
    case Prop::Visible: return Flag(ctl.number == 0 ? w.shown : c.visible);
    // Colours are read through ForeOf and BackOf, the same functions the painting uses, and not
    // straight from the stored fields.
    case Prop::ForeColor: return int32_t(ForeOf(w, c));
    case Prop::BackColor: return int32_t(BackOf(w, c));
    case Prop::BorderStyle: return int32_t(c.borderStyle);
    case Prop::Left: return int32_t(c.left);
    case Prop::Top: return int32_t(c.top);
    case Prop::Width: return int32_t(c.width);
    case Prop::Height: return int32_t(c.height);
    case Prop::ScaleWidth:
        if (c.kind == Kind::PictureBox) return int32_t(PictureCols(c));
        if (ctl.number == 0) return int32_t(ClientRect(w).width);
        // NotHere does not return, so this case cannot run on into the next one.
        NotHere(property, c);
    case Prop::ScaleHeight:
        if (c.kind == Kind::PictureBox) return int32_t(PictureRows(c));
        if (ctl.number == 0) return int32_t(ClientRect(w).height);
        NotHere(property, c);
    case Prop::CurrentX:
        if (c.kind != Kind::PictureBox) NotHere(property, c);
        return int32_t(c.currentX);
    case Prop::CurrentY:
        if (c.kind != Kind::PictureBox) NotHere(property, c);
        return int32_t(c.currentY);
    case Prop::ListIndex:
        if (IsChooser(c.kind)) return ChooserGet(w, c, property);
        if (!IsList(c.kind)) NotHere(property, c);
        return int32_t(c.listIndex);
    case Prop::ListCount:
        if (IsChooser(c.kind)) return ChooserGet(w, c, property);
        if (!IsList(c.kind)) NotHere(property, c);
        return int32_t(c.items.size());
    case Prop::Interval:
        if (c.kind != Kind::Timer) NotHere(property, c);
        return c.interval;
    case Prop::Tag: return c.tag;
    case Prop::Default:
        if (c.kind != Kind::CommandButton) NotHere(property, c);
        return Flag(c.isDefault);
    case Prop::Cancel:
        if (c.kind != Kind::CommandButton) NotHere(property, c);
        return Flag(c.isCancel);
    case Prop::TabIndex: return int32_t(c.tabIndex);
    case Prop::TabStop: return Flag(c.tabStop);
    case Prop::Alignment: return int32_t(c.alignment);
    case Prop::Name: return c.name;
    case Prop::Drive:
    case Prop::Path:
    case Prop::Pattern:
    case Prop::FileName:
    case Prop::SelStart:
    // The kind is not tested in this switch for these six; the request goes to ChooserGet with the
    // name the caller used.
    case Prop::SelLength: return ChooserGet(w, c, property);
    }
    Illegal("unknown property");
}

// Fields stored directly in this switch are written only after the value has been converted and
// checked, so a bad value leaves them as they were.
void SetProperty(Ctl ctl, Prop prop, std::string_view property, const Value& value) {
    Win& w = GetWin(ctl.window);
    Control& c = GetCtl(ctl);
    switch (prop) {
    case Prop::Caption:
    case Prop::Text: SetCaptionOrText(w, c, property, ToText(value)); return;
    case Prop::Enabled: {
        bool on = ToInt(value) != 0;
        // Leaving early when nothing changes also means that enabling a running timer again does
        // not re-arm it.
        if (c.enabled == on) return;
        c.enabled = on;
        // ArmTimer gets only the control, so the new flag must be stored before this call. It runs
        // for disabling as well as enabling.
        if (c.kind == Kind::Timer) ArmTimer(c);
        AfterStateChange(w);
        return;
    }
    case Prop::Visible:
        // A window is shown or hidden by the full Show and Hide calls; for other controls only the
        // flag changes, followed by the focus and popup check.
        if (ctl.number == 0) {
            if (ToInt(value) != 0) Show(ctl.window);
            else Hide(ctl.window);
            return;
        }
        if (c.kind == Kind::Timer) NotHere(property, c);
        c.visible = ToInt(value) != 0;
        AfterStateChange(w);
        return;
    case Prop::ForeColor:
        c.foreColor = Colour(value);
        MarkDirty();
        return;
    case Prop::BackColor:
        // The colour is stored first because PictureFill takes its blank cell's colours from the
        // control. The print position stays where it was, unlike in PictureClear.
        c.backColor = Colour(value);
        if (c.kind == Kind::PictureBox) PictureFill(w, c);  // a new background clears the picture
        MarkDirty();
        return;
    case Prop::BorderStyle: {
        int32_t b = ToInt(value);
        if (b < 0 || b > 1) Illegal("border style must be 0 or 1");
        c.borderStyle = b;
        // The border takes two rows and two columns from the inner area. Turning it on for a box 5
        // high and 10 wide leaves 3 x 8 cells and drops the last two rows and columns; turning it
        // off again brings them back blank.
        if (c.kind == Kind::PictureBox) PictureResize(w, c);
        MarkDirty();
        return;
    }
    // Move sets both coordinates at once, so the one not being changed is passed with its present
    // value.
    case Prop::Left: Move(ctl, ToInt(value), c.top); return;
    case Prop::Top: Move(ctl, c.left, ToInt(value)); return;
    case Prop::Width: {
        int32_t v = ToInt(value);
        // Move is given -1 for the dimension that is to stay, so a -1 from the caller must be
        // refused here or it would look like that marker.
        if (v < 0) Illegal("negative width");
        Move(ctl, c.left, c.top, v, -1);
        return;
    }
    case Prop::Height: {
        int32_t v = ToInt(value);
        if (v < 0) Illegal("negative height");
        Move(ctl, c.left, c.top, -1, v);
        return;
    }
    case Prop::ScaleWidth:
    case Prop::ScaleHeight: Illegal(std::string(property) + " is read-only");
    case Prop::CurrentX:
        if (c.kind != Kind::PictureBox) NotHere(property, c);
        // Any number is accepted, even outside the picture: PicturePrint tests each cell and skips
        // those that do not fit. Nothing is redrawn because the position itself is not shown.
        c.currentX = ToInt(value);
        return;
    case Prop::CurrentY:
        if (c.kind != Kind::PictureBox) NotHere(property, c);
        c.currentY = ToInt(value);
        return;
    case Prop::ListIndex: {
        if (IsChooser(c.kind)) {
            ChooserSetNumber(w, c, property, ToInt(value));
            return;
        }
        if (!IsList(c.kind)) NotHere(property, c);
        int32_t i = ToInt(value);
        // -1 is valid and means no selection, so a list of 3 items takes -1 to 2 and an empty one
        // only -1.
        if (i < -1 || i >= int(c.items.size())) Illegal("list index out of range: " + std::to_string(i));
        SelectItem(w, c, i, false);
        return;
    }
    case Prop::ListCount: Illegal("ListCount is read-only");
    case Prop::Interval: {
        if (c.kind != Kind::Timer) NotHere(property, c);
        int32_t ms = ToInt(value);
        if (ms < 0) Illegal("negative interval");
        // The interval is stored before ArmTimer reads the control. Unlike Enabled there is no
        // test for an equal value, so writing the same interval arms the timer again.
        c.interval = ms;
        ArmTimer(c);
        return;
    }
    case Prop::Tag: c.tag = ToText(value); return;
    case Prop::Default:
    case Prop::Cancel: {
        if (c.kind != Kind::CommandButton) NotHere(property, c);
        // Both properties share one path, and this flag picks which of the two fields is cleared
        // and set.
        bool isDefault = prop == Prop::Default;
        bool on = ToInt(value) != 0;
        // One Default and one Cancel button per window.
        if (on)
            for (Control& other : w.controls) (isDefault ? other.isDefault : other.isCancel) = false;
        // When turning on, the loop has cleared this button too, so SetBool sees a change and
        // marks the screen dirty even if the button already had the role. That one redraw also
        // covers the button that lost it. Turning off touches this button alone.
        SetBool(isDefault ? c.isDefault : c.isCancel, on);
        return;
    }
    case Prop::TabIndex: c.tabIndex = ToInt(value); return;
    case Prop::TabStop: c.tabStop = ToInt(value) != 0; return;
    case Prop::Alignment: {
        int32_t a = ToInt(value);
        if (a < kAlignLeft || a > kAlignCenter) Illegal("alignment out of range");
        c.alignment = a;
        MarkDirty();
        return;
    }
    case Prop::Name: Illegal("Name is read-only");
    case Prop::Drive:
    case Prop::Path:
    case Prop::Pattern:
    case Prop::FileName: ChooserSetText(w, c, property, ToText(value)); return;
    case Prop::SelStart:
    case Prop::SelLength: ChooserSetNumber(w, c, property, ToInt(value)); return;
    }
}

}  // namespace
}  // namespace detail

using namespace detail;

// The first match in control order wins. Where several controls share a name, as the buttons of a
// message box do, the later ones can be reached only by number.
Ctl Find(Window w, std::string_view name) {
    Win& win = GetWin(w);
    for (const Control& c : win.controls)
        if (EqualsNoCase(c.name, name)) return Ctl{w, c.number};
    throw Error(kErrIllegalFunctionCall, "no control named " + std::string(name));
}

Ctl ByNumber(Window w, int number) {
    Ctl c{w, number};
    // Called for its check of the handle; the control it returns is not needed.
    GetCtl(c);
    return c;
}

std::string NameOf(Ctl c) { return GetCtl(c).name; }

// The name is passed twice: once to find the enum value, and once as the caller spelled it, for
// messages and the chooser.
Value Get(Ctl c, std::string_view property) { return GetProperty(c, Lookup(property), property); }
void Set(Ctl c, std::string_view property, const Value& value) {
    SetProperty(c, Lookup(property), property, value);
}

// Hands back the same handle after checking the kind, so a caller can test and use a control in
// one expression.
Ctl OfKind(Ctl c, Kind kind) {
    const Control& control = GetCtl(c);
    if (control.kind != kind) Illegal("control " + control.name + " is of another kind");
    return c;
}

namespace {

Value Read(Ctl c, Prop prop) { return GetProperty(c, prop, PropertyName(prop)); }
// std::get throws std::bad_variant_access if the property gave a number, so this fits only
// properties that read as text; ReadNumber has the opposite demand.
std::string ReadText(Ctl c, Prop prop) { return std::get<std::string>(Read(c, prop)); }
int32_t ReadNumber(Ctl c, Prop prop) { return std::get<int32_t>(Read(c, prop)); }
void Write(Ctl c, Prop prop, const Value& value) { SetProperty(c, prop, PropertyName(prop), value); }

}  // namespace

std::string Caption(Ctl c) { return ReadText(c, Prop::Caption); }
// The explicit std::string is needed because a string_view does not convert to the string
// alternative of Value by itself.
void SetCaption(Ctl c, std::string_view text) { Write(c, Prop::Caption, std::string(text)); }
std::string Text(Ctl c) { return ReadText(c, Prop::Text); }
void SetText(Ctl c, std::string_view text) { Write(c, Prop::Text, std::string(text)); }
bool Enabled(Ctl c) { return ReadNumber(c, Prop::Enabled) != 0; }
void SetEnabled(Ctl c, bool on) { Write(c, Prop::Enabled, Flag(on)); }
bool Visible(Ctl c) { return ReadNumber(c, Prop::Visible) != 0; }
void SetVisible(Ctl c, bool on) { Write(c, Prop::Visible, Flag(on)); }
int ListIndex(Ctl c) { return ReadNumber(c, Prop::ListIndex); }
void SetListIndex(Ctl c, int index) { Write(c, Prop::ListIndex, int32_t(index)); }
void SetInterval(Ctl c, int32_t ms) { Write(c, Prop::Interval, ms); }
void SetForeColor(Ctl c, int color) { Write(c, Prop::ForeColor, int32_t(color)); }
void SetBackColor(Ctl c, int color) { Write(c, Prop::BackColor, int32_t(color)); }

// A control that is not a picture box is refused by the first write, so the position is never half
// set.
void SetCurrentXY(Ctl c, int x, int y) {
    Write(c, Prop::CurrentX, int32_t(x));
    Write(c, Prop::CurrentY, int32_t(y));
}

int Width(Ctl c) { return ReadNumber(c, Prop::Width); }
int Height(Ctl c) { return ReadNumber(c, Prop::Height); }
std::string Drive(Ctl c) { return ReadText(c, Prop::Drive); }
void SetDrive(Ctl c, std::string_view path) { Write(c, Prop::Drive, std::string(path)); }
std::string Path(Ctl c) { return ReadText(c, Prop::Path); }
void SetPath(Ctl c, std::string_view path) { Write(c, Prop::Path, std::string(path)); }
std::string Pattern(Ctl c) { return ReadText(c, Prop::Pattern); }
void SetPattern(Ctl c, std::string_view pattern) { Write(c, Prop::Pattern, std::string(pattern)); }
std::string FileName(Ctl c) { return ReadText(c, Prop::FileName); }
void SetSelStart(Ctl c, int start) { Write(c, Prop::SelStart, int32_t(start)); }
void SetSelLength(Ctl c, int length) { Write(c, Prop::SelLength, int32_t(length)); }

// The item goes to the end, so existing indexes and the selection stay valid. Duplicates are
// accepted, but selecting by text then finds the first. "List" is only a word for the message; it
// is not in kProps, so Get and Set do not know it.
void AddItem(Ctl ctl, std::string_view text) {
    Control& c = GetCtl(ctl);
    if (!IsList(c.kind)) NotHere("List", c);
    c.items.emplace_back(text);
    MarkDirty();
}

void ClearItems(Ctl ctl) {
    Win& w = GetWin(ctl.window);
    Control& c = GetCtl(ctl);
    if (!IsList(c.kind)) NotHere("List", c);
    const Popup& p = Tk().popup;
    // An open drop-down of this very control is closed while its items still exist. Both window
    // and number are compared, since numbers repeat from window to window.
    if (p.type == Popup::Type::Combo && p.window == ctl.window && p.control == ctl.number) ClosePopup();
    c.items.clear();
    // The old index would point past the emptied list, so the selection is reset after the
    // clearing.
    SelectItem(w, c, -1, false);
    MarkDirty();
}

int ListCount(Ctl c) { return ReadNumber(c, Prop::ListCount); }

// Indexes start at 0, so with 3 items 2 is the last valid one. Unlike ListIndex, -1 is an error
// here. For a chooser the index goes to ChooserItem without a range test.
std::string ListItem(Ctl ctl, int index) {
    Control& c = GetCtl(ctl);
    if (IsChooser(c.kind)) return ChooserItem(c, index);
    if (!IsList(c.kind)) NotHere("List", c);
    if (index < 0 || index >= int(c.items.size())) Illegal("list index out of range");
    return c.items[size_t(index)];
}

}  // namespace qb::forms
