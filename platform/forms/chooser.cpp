// What the file chooser's controls share: paths and drives, their set-up at
// load, and their properties by name.
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/errors.h"
#include "platform/forms/chooser.h"

namespace qb::forms::detail {
namespace {

// Gives the text box and the drive, directory and file lists one common way in: ChooserLoad fills
// a new control from the current directory, ChooserGet reads a property, and ChooserSetText and
// ChooserSetNumber pass a new value to the setter for the control's kind or store it themselves.
// Property names match without regard to ASCII case. A name that does not suit the kind falls
// through to NotHere, which throws; that is why ChooserGet can end without a return. The path
// functions work on strings alone, apart from asking the system for the current directory.
[[noreturn]] void NotHere(std::string_view property, const Control& c) {
    throw Error(kErrIllegalFunctionCall, "control " + c.name + " has no property " + std::string(property));
}

bool IsListKind(Kind k) { return k == Kind::DriveList || k == Kind::DirList || k == Kind::FileList; }

// An index of -1 or one past the end reads as an empty string, so callers need no check of their
// own.
std::string Selected(const Control& c) {
    return c.listIndex >= 0 && c.listIndex < int(c.items.size()) ? c.items[size_t(c.listIndex)] : std::string();
}

}  // namespace

std::string CurrentDirectory() {
    // With a null buffer getcwd allocates one with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    // A current directory that was removed reads back as "(unreachable)...".
    if (!cwd || cwd.get()[0] != '/') return "/";
    return cwd.get();
}

std::string AbsolutePath(std::string_view path) {
    std::string full = !path.empty() && path.front() == '/' ? std::string(path)
                                                            : CurrentDirectory() + "/" + std::string(path);
    // These are views into `full`, which must stay unchanged until `out` is built.
    std::vector<std::string_view> parts;
    std::string_view rest = full;
    while (!rest.empty()) {
        // Without a further slash find gives npos, and min turns that into the rest of the string.
        size_t end = std::min(rest.find('/'), rest.size());
        std::string_view part = rest.substr(0, end);
        // Skips the slash as well, but removing more than is left would be undefined, so the last
        // part is capped.
        rest.remove_prefix(std::min(rest.size(), end + 1));
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Going up from the root stays there: "/a/../../b" becomes "/b". Symbolic links are
            // not followed, as the disk is never consulted.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

std::string_view BaseName(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return path;
    std::string_view base = path.substr(slash + 1);
    // A path that ends in a slash comes back whole, which is how "/" keeps its name. The result is
    // a view into `path` and lives no longer than its characters.
    return base.empty() ? path : base;
}

std::string DriveOf(std::string_view path, const std::vector<std::string>& drives) {
    std::string best = "/";
    for (const std::string& d : drives) {
        // Only a mount point longer than the best so far can replace it, so the order of `drives`
        // does not matter.
        if (d == "/" || d.size() <= best.size() || path.substr(0, d.size()) != d) continue;
        // The prefix must end at a component boundary, or "/mnt" would claim "/mnt2/x".
        if (path.size() == d.size() || path[d.size()] == '/') best = d;
    }
    return best;
}

bool IsChooser(Kind k) { return k == Kind::TextBox || IsListKind(k); }

void ChooserLoad(Win& w, Control& c) {
    // The window is not registered yet, so nothing posted here reaches a
    // handler. A directory that cannot be read leaves the list empty.
    std::string cwd = CurrentDirectory();
    try {
        switch (c.kind) {
        // Both ends of the selection meet after the last character, so nothing is selected.
        case Kind::TextBox: c.anchor = c.caret = int(c.caption.size()); break;
        case Kind::DriveList: SetDrive(w, c, cwd); break;
        case Kind::DirList: SetDirPath(w, c, cwd); break;
        case Kind::FileList:
            c.pattern = "*.*";
            // Set before the call that may throw, so the file list keeps a path even when the
            // directory cannot be read.
            c.path = cwd;
            SetFilePath(w, c, cwd);
            break;
        default: break;
        }
    } catch (const Error&) {
        // The directory list has had no path assigned here before the failure; the file list
        // already has its own.
        if (c.kind == Kind::DirList) c.path = cwd;
    }
}

Value ChooserGet(const Win&, const Control& c, std::string_view property) {
    auto is = [&](const char* name) { return EqualsNoCase(property, name); };
    // The outer tests choose by name, the inner ones by kind; a known name on the wrong kind
    // leaves the chain and reaches NotHere.
    if (is("Text") || is("Caption")) {
        if (c.kind == Kind::TextBox) return c.caption;
        if (c.kind == Kind::DriveList) return Selected(c);
    } else if (is("ListIndex")) {
        if (IsListKind(c.kind)) return int32_t(c.listIndex);
    } else if (is("ListCount")) {
        if (IsListKind(c.kind)) return int32_t(c.items.size());
    } else if (is("Drive")) {
        if (c.kind == Kind::DriveList) return Selected(c);
    } else if (is("Path")) {
        if (c.kind == Kind::DirList || c.kind == Kind::FileList) return c.path;
    } else if (is("Pattern")) {
        if (c.kind == Kind::FileList) return c.pattern;
    } else if (is("FileName")) {
        if (c.kind == Kind::FileList) return Selected(c);
    } else if (is("SelStart")) {
        if (c.kind == Kind::TextBox) return int32_t(SelStart(c));
    } else if (is("SelLength")) {
        if (c.kind == Kind::TextBox) return int32_t(SelLength(c));
    }
    NotHere(property, c);
}

void ChooserSetText(Win& w, Control& c, std::string_view property, const std::string& text) {
    auto is = [&](const char* name) { return EqualsNoCase(property, name); };
    // Each test pairs a name with a kind, because one name leads to different setters: Path goes
    // to SetDirPath or SetFilePath.
    if ((is("Text") || is("Caption")) && c.kind == Kind::TextBox) return SetTextBoxText(c, text);
    if ((is("Text") || is("Caption") || is("Drive")) && c.kind == Kind::DriveList) return SetDrive(w, c, text);
    if (is("Path") && c.kind == Kind::DirList) return SetDirPath(w, c, text);
    if (is("Path") && c.kind == Kind::FileList) return SetFilePath(w, c, text);
    if (is("Pattern") && c.kind == Kind::FileList) return SetFilePattern(w, c, text);
    if (is("FileName") && c.kind == Kind::FileList) return SetFileName(w, c, text);
    NotHere(property, c);
}

void ChooserSetNumber(Win& w, Control& c, std::string_view property, int32_t value) {
    auto is = [&](const char* name) { return EqualsNoCase(property, name); };
    if (is("ListIndex") && IsListKind(c.kind)) {
        // Only the file list can have nothing selected.
        int lowest = c.kind == Kind::FileList || c.items.empty() ? -1 : 0;
        // With three drives 0 to 2 pass; a file list of three also takes -1; an empty list of any
        // kind takes -1 alone.
        if (value < lowest || value >= int(c.items.size()))
            throw Error(kErrIllegalFunctionCall, "list index out of range: " + std::to_string(value));
        if (value == c.listIndex) return;
        // Stored directly and without a Post here, unlike a choice by the user, which SelectItem
        // reports as an event.
        c.listIndex = value;
        // The drive list is drawn as a closed box, and its dropped list keeps its scroll position
        // in the popup.
        if (c.kind != Kind::DriveList) ScrollIntoView(w, c, value);
        MarkDirty();
        return;
    }
    if ((is("SelStart") || is("SelLength")) && c.kind == Kind::TextBox) {
        // Only the lower bound is checked at this point; the value goes on to the setter as it is.
        if (value < 0) throw Error(kErrIllegalFunctionCall, std::string(property) + " must not be negative");
        return is("SelStart") ? SetSelStart(c, value) : SetSelLength(c, value);
    }
    NotHere(property, c);
}

std::string ChooserItem(const Control& c, int index) {
    if (!IsListKind(c.kind)) NotHere("List", c);
    // Unlike Selected, a bad index is an error here and not an empty string.
    if (index < 0 || index >= int(c.items.size())) throw Error(kErrIllegalFunctionCall, "list index out of range");
    return c.items[size_t(index)];
}

FieldLook DrawField(Canvas& cv, const Win& w, const Control& c) {
    // The values follow the field order of FieldLook, background before foreground; both are int,
    // so a swap would compile unnoticed.
    FieldLook look{ControlRect(w, c), BackOf(w, c), ForeOf(w, c), !EffectiveEnabled(w, c), false};
    // Filled in afterwards because it depends on `disabled`: a disabled control never looks
    // focused, even if the window's focus is on it.
    look.focused = w.focus == c.number && !look.disabled;
    // The fill covers the whole rectangle, so it has to come before the border.
    cv.Fill(look.rect, ' ', look.fore, look.back);
    if (c.borderStyle != 0) cv.Box(look.rect, look.fore, look.back, look.focused);
    return look;
}

}  // namespace qb::forms::detail
