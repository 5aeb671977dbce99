// Which behaviour each control kind has. Kinds without their own code yet
// (the file chooser's text box and lists) load, keep their properties and
// draw nothing until their files add them here.
#include "platform/forms/toolkit_state.h"

namespace qb::forms::detail {

const KindOps kInertOps{};

const KindOps& OpsFor(Kind k) {
    switch (k) {
    case Kind::Label: return kLabelOps;
    case Kind::Frame: return kFrameOps;
    case Kind::ComboBox: return kComboOps;
    case Kind::CommandButton: return kButtonOps;
    case Kind::PictureBox: return kPictureOps;
    case Kind::Window:
    case Kind::Timer:
    case Kind::Menu:
    case Kind::TextBox:
    case Kind::DriveList:
    case Kind::DirList:
    case Kind::FileList: break;
    }
    return kInertOps;
}

}  // namespace qb::forms::detail
