// The dialog window as data.
#include "ui/dialog_window.h"

namespace qb {
namespace {

using forms::ControlDef;
using forms::Kind;

// clang-format off
constexpr ControlDef kControls[] = {
    {.name = "frmCmnDlg", .kind = Kind::Window, .visible = false, .top = 1, .left = 14,
     .height = 19, .width = 52, .backColor = 7, .foreColor = 0, .caption = "Open",
     .borderStyle = 1, .controlBox = true},
};
// clang-format on

constexpr forms::WindowDef kDef{kControls, {}};

}  // namespace

const forms::WindowDef& DialogWindowDef() { return kDef; }

}  // namespace qb
