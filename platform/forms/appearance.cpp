// The eighteen appearance settings. Colours take 0-15, the two on/off
// settings (shadow, three-dimensional buttons) any number, the desktop
// character 0-255, where 0 takes the text screen as it stands, all 25 rows,
// as the desktop image. Every change repaints (the next frame is composed
// from the new values).
#include <cstring>

#include "platform/errors.h"
#include "platform/forms/toolkit_state.h"

namespace qb::forms {
namespace {

void CheckIndex(int index) {
    if (index < 0 || index >= detail::kSettings)
        throw Error(kErrIllegalFunctionCall, "appearance index " + std::to_string(index));
}

}  // namespace

void SetAppearance(int index, int value) {
    using namespace detail;
    CheckIndex(index);
    bool onOff = index == kSetShadow || index == kSetButton3D;
    int highest = index == kSetDesktopChar ? 255 : 15;
    if (!onOff && (value < 0 || value > highest))
        throw Error(kErrIllegalFunctionCall,
                    "appearance " + std::to_string(index) + " value " + std::to_string(value));
    Toolkit& tk = Tk();
    tk.settings[index] = value;
    if (index == kSetDesktopChar) {
        tk.desktopImage = value == 0;
        if (tk.desktopImage) std::memcpy(&tk.desktop, &tk.text, sizeof(Frame));
    }
    MarkDirty();
}

int Appearance(int index) {
    CheckIndex(index);
    return detail::Tk().settings[index];
}

}  // namespace qb::forms
