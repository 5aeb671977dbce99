// Which behaviour each control kind has.
#include "platform/forms/toolkit_state.h"

namespace qb::forms::detail {

// Callers pick a control's behaviour by its kind; kinds without any share one table with no hooks
// set, and callers such as HandleKey test a hook before calling it.
const KindOps kInertOps{};

const KindOps& OpsFor(Kind k) {
    switch (k) {
    case Kind::Label: return kLabelOps;
    case Kind::Frame: return kFrameOps;
    case Kind::ComboBox: return kComboOps;
    case Kind::CommandButton: return kButtonOps;
    case Kind::PictureBox: return kPictureOps;
    case Kind::TextBox: return kTextBoxOps;
    case Kind::DriveList: return kDriveListOps;
    case Kind::DirList: return kDirListOps;
    case Kind::FileList: return kFileListOps;
    case Kind::Window:
    case Kind::Timer:
    case Kind::Menu: break;
    }
    // Window, Timer and Menu end up here.
    return kInertOps;
}

}  // namespace qb::forms::detail
