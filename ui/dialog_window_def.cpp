// The dialog window as data. The window's place, size and colours here are
// those of the file chooser; each dialog sets them again before it shows.
#include "ui/dialog_window.h"

namespace qb {

// The controls, built where the window loads: the toolkit copies them, so
// the table is a value and no data of the program's outlives the load.
// clang-format off
std::vector<forms::ControlDef> DialogWindowControls() {
    using namespace dialogwin;
    using forms::Kind;
    return {
    {.name = "frmCmnDlg", .kind = Kind::Window, .visible = false, .top = 1, .left = 14,
     .height = 19, .width = 52, .backColor = 7, .foreColor = 0, .caption = "Open",
     .borderStyle = 1, .controlBox = true},
    // The file chooser: the name box at the top, the current directory under
    // it, the file and directory lists side by side, the drives, OK, Cancel.
    {.name = "pctFileOpen", .kind = Kind::PictureBox, .container = kWindow, .top = 0, .left = 0,
     .height = kOpenPaneHeight, .width = kOpenPaneWidth, .tabIndex = 20},
    {.name = "lblOpenName", .kind = Kind::Label, .container = kPctFileOpen, .top = 0, .left = 1,
     .height = 1, .width = 20, .tabIndex = 21, .caption = "File name:"},
    {.name = "txtOpenFile", .kind = Kind::TextBox, .container = kPctFileOpen, .tabStop = true, .top = 1,
     .left = 1, .height = 3, .width = 48, .tabIndex = 0, .borderStyle = 1},
    {.name = "lblOpenPath", .kind = Kind::Label, .container = kPctFileOpen, .top = 4, .left = 1,
     .height = 1, .width = 48, .tabIndex = 22},
    {.name = "lblOpenFiles", .kind = Kind::Label, .container = kPctFileOpen, .top = 5, .left = 1,
     .height = 1, .width = 20, .tabIndex = 23, .caption = "Files:"},
    {.name = "lblOpenDirs", .kind = Kind::Label, .container = kPctFileOpen, .top = 5, .left = 26,
     .height = 1, .width = 20, .tabIndex = 24, .caption = "Directories:"},
    {.name = "filOpenList", .kind = Kind::FileList, .container = kPctFileOpen, .tabStop = true, .top = 6,
     .left = 1, .height = 9, .width = 24, .tabIndex = 1, .borderStyle = 1},
    {.name = "dirOpenList", .kind = Kind::DirList, .container = kPctFileOpen, .tabStop = true, .top = 6,
     .left = 26, .height = 9, .width = 23, .tabIndex = 2, .borderStyle = 1},
    {.name = "lblOpenDrives", .kind = Kind::Label, .container = kPctFileOpen, .top = 15, .left = 1,
     .height = 1, .width = 7, .tabIndex = 25, .caption = "Drives:"},
    {.name = "drvOpenList", .kind = Kind::DriveList, .container = kPctFileOpen, .tabStop = true, .top = 15,
     .left = 9, .height = 1, .width = 16, .tabIndex = 3},
    {.name = "cmdOpenOK", .kind = Kind::CommandButton, .container = kPctFileOpen, .tabStop = true,
     .top = 15, .left = 26, .height = 2, .width = 11, .tabIndex = 4, .caption = "OK", .isDefault = true},
    {.name = "cmdOpenCancel", .kind = Kind::CommandButton, .container = kPctFileOpen, .tabStop = true,
     .top = 15, .left = 38, .height = 2, .width = 11, .tabIndex = 5, .caption = "Cancel", .isCancel = true},
    // The About box: the text centred line by line, an optional picture area
    // to its left, and OK, which Enter and Esc both press.
    {.name = "pctAbout", .kind = Kind::PictureBox, .container = kWindow, .visible = false, .top = 0,
     .left = 0, .height = 12, .width = 58, .tabIndex = 26},
    {.name = "pctAboutPicture", .kind = Kind::PictureBox, .container = kPctAbout, .visible = false,
     .top = 2, .left = 4, .height = 8, .width = 15, .tabIndex = 27},
    {.name = "lblAboutText", .kind = Kind::Label, .container = kPctAbout, .top = 2, .left = 4,
     .height = 6, .width = 50, .tabIndex = 28, .alignment = forms::kAlignCenter},
    {.name = "cmdAboutOK", .kind = Kind::CommandButton, .container = kPctAbout, .tabStop = true, .top = 9,
     .left = 23, .height = 3, .width = 12, .tabIndex = 6, .caption = "OK", .isDefault = true,
     .isCancel = true},
};
}
// clang-format on

}  // namespace qb
