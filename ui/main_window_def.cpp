// The main window as data: one entry per control, in control-number order;
// the object that owns a loaded main window, which binds the window's events
// to its own handlers; and the procedures that find it.
#include "ui/main_window_def.h"

#include <memory>
#include <vector>

#include "ui/main_window.h"
#include "ui/windows.h"

namespace qb {
namespace {

using forms::ControlDef;
using forms::Event;
using forms::Kind;
using namespace mainwin;

// Background of the window and of every control in the table that sets one; black is the text
// colour beside it. The two command buttons set only the background, and the timers and menus set
// neither.
constexpr int kGrey = 7;
constexpr int kBlack = 0;

// Shortcut keys: key code + Ctrl state.
constexpr forms::Shortcut kCtrlO{15, forms::kCtrlMask};
// 24 because a Ctrl+letter key arrives as the letter's place in the alphabet: X is the 24th
// letter, as O, 15 above, is the 15th. The "\tCtrl+X" in the menu caption is only text, so a
// change of key has to be made in both places.
constexpr forms::Shortcut kCtrlX{24, forms::kCtrlMask};

// The controls, built where the window loads: the toolkit copies them, so
// the table is a value and no data of the program's outlives the load.
// clang-format off
std::vector<ControlDef> Controls() {
    return {
    // 0: the window itself.
    {.name = "frmMain", .kind = Kind::Window, .container = 0, .enabled = true, .visible = false,
     .top = 3, .left = 14, .height = 17, .width = 63, .backColor = kGrey, .foreColor = kBlack,
     .caption = "Quillbeam", .borderStyle = 1, .controlBox = true},
    {.name = "Label1", .kind = Kind::Label, .container = kWindow, .top = 7, .left = 2, .height = 1,
     .width = 7, .tabIndex = 8, .backColor = kGrey, .foreColor = kBlack, .caption = "File :"},
    {.name = "FileNameLabel", .kind = Kind::Label, .container = kWindow, .top = 7, .left = 9,
     .height = 1, .width = 51, .tabIndex = 7, .backColor = kGrey, .foreColor = kBlack},
    {.name = "ComPortFrame1", .kind = Kind::Frame, .container = kWindow, .top = 0, .left = 1,
     .height = 6, .width = 30, .tabIndex = 0, .backColor = kGrey, .foreColor = kBlack,
     .caption = "Communication port status"},
    {.name = "PortLabel", .kind = Kind::Label, .container = kComPortFrame1, .top = 1, .left = 3,
     .height = 1, .width = 5, .tabIndex = 4, .backColor = kGrey, .foreColor = kBlack,
     .caption = "PORT"},
    {.name = "SpeedLabel", .kind = Kind::Label, .container = kComPortFrame1, .top = 1, .left = 15,
     .height = 1, .width = 6, .tabIndex = 5, .backColor = kGrey, .foreColor = kBlack,
     .caption = "SPEED"},
    {.name = "SpeedCombo", .kind = Kind::ComboBox, .container = kComPortFrame1, .tabStop = true,
     .top = 2, .left = 15, .height = 1, .width = 11, .tabIndex = 2, .backColor = kGrey,
     .foreColor = kBlack, .comboStyle = forms::kComboDropDownList},
    {.name = "ComPortCombo", .kind = Kind::ComboBox, .container = kComPortFrame1, .tabStop = true,
     .top = 2, .left = 2, .height = 1, .width = 9, .tabIndex = 1, .backColor = kGrey,
     .foreColor = kBlack, .comboStyle = forms::kComboDropDownList},
    {.name = "MainTimer", .kind = Kind::Timer, .container = kWindow, .enabled = false,
     .interval = 500},
    {.name = "Timer1", .kind = Kind::Timer, .container = kWindow, .enabled = true, .interval = 500},
    {.name = "ExitCMDBt", .kind = Kind::CommandButton, .container = kWindow, .tabStop = true,
     .top = 11, .left = 32, .height = 3, .width = 28, .tabIndex = 10, .backColor = kGrey,
     .caption = "E&xit"},
    {.name = "GoCMDBt", .kind = Kind::CommandButton, .container = kWindow, .enabled = false,
     .tabStop = true, .top = 11, .left = 1, .height = 3, .width = 30, .tabIndex = 3,
     .backColor = kGrey, .caption = "&Go"},
    {.name = "Picture1", .kind = Kind::PictureBox, .container = kWindow, .tabStop = true, .top = 8,
     .left = 1, .height = 3, .width = 59, .tabIndex = 16, .backColor = kGrey, .foreColor = kBlack,
     .borderStyle = 1},
    {.name = "StatusFrame1", .kind = Kind::Frame, .container = kWindow, .top = 0, .left = 32,
     .height = 6, .width = 28, .tabIndex = 6, .backColor = kGrey, .foreColor = kBlack,
     .caption = "Status"},
    {.name = "StatusLabel2", .kind = Kind::Label, .container = kStatusFrame1, .top = 0, .left = 12,
     .height = 1, .width = 10, .tabIndex = 11, .backColor = kGrey, .foreColor = kBlack,
     .caption = "MAX RETRY", .alignment = forms::kAlignCenter},
    {.name = "StatusLabel1", .kind = Kind::Label, .container = kStatusFrame1, .top = 0, .left = 1,
     .height = 1, .width = 8, .tabIndex = 9, .backColor = kGrey, .foreColor = kBlack,
     .caption = "RETRY", .alignment = forms::kAlignCenter},
    {.name = "RetryNeed", .kind = Kind::Label, .container = kStatusFrame1, .top = 1, .left = 1,
     .height = 1, .width = 8, .tabIndex = 12, .backColor = kGrey, .foreColor = kBlack,
     .alignment = forms::kAlignCenter},
    {.name = "StatusLabel3", .kind = Kind::Label, .container = kStatusFrame1, .top = 3, .left = 1,
     .height = 1, .width = 15, .tabIndex = 14, .backColor = kGrey, .foreColor = kBlack,
     .caption = "Line Send --> :"},
    {.name = "StatusLabel4", .kind = Kind::Label, .container = kStatusFrame1, .top = 2, .left = 1,
     .height = 1, .width = 15, .tabIndex = 17, .backColor = kGrey, .foreColor = kBlack,
     .caption = "Send to   --> :"},
    {.name = "MaxRetry", .kind = Kind::Label, .container = kStatusFrame1, .top = 1, .left = 12,
     .height = 1, .width = 10, .tabIndex = 13, .backColor = kGrey, .foreColor = kBlack,
     .alignment = forms::kAlignCenter},
    {.name = "LineNo", .kind = Kind::Label, .container = kStatusFrame1, .top = 3, .left = 17,
     .height = 1, .width = 9, .tabIndex = 15, .backColor = kGrey, .foreColor = kBlack},
    {.name = "BoardID", .kind = Kind::Label, .container = kStatusFrame1, .top = 2, .left = 17,
     .height = 1, .width = 9, .tabIndex = 18, .backColor = kGrey, .foreColor = kBlack},
    // 22-28: the menus. Level 0 is the menu bar, level 1 an item of the bar entry above.
    {.name = "MNUFile", .kind = Kind::Menu, .caption = "&File", .menuLevel = 0},
    {.name = "MNUFileOpen", .kind = Kind::Menu, .caption = "&Open\tCtrl+O", .menuLevel = 1,
     .shortcut = kCtrlO},
    {.name = "MNUFileSP1", .kind = Kind::Menu, .caption = "-", .menuLevel = 1, .separator = true},
    {.name = "MNUFileExit", .kind = Kind::Menu, .caption = "e&Xit\tCtrl+X", .menuLevel = 1,
     .shortcut = kCtrlX},
    {.name = "MNUFileAbout", .kind = Kind::Menu, .caption = "&About", .menuLevel = 1},
    {.name = "MNUSend", .kind = Kind::Menu, .caption = "&Send", .menuLevel = 0},
    {.name = "MNUExit", .kind = Kind::Menu, .caption = "E&xit", .menuLevel = 0},
};
}

// clang-format on

}  // namespace

// The handlers run on this object.
MainWindowForm::MainWindowForm(ProgramRun& run) : run_(run) {
    using F = MainWindowForm;
    using forms::Bind;
    // clang-format off
    bindings_ = {
        Bind<&F::LoadStep>(*this, kWindow, Event::Load),
        Bind<&F::Unload>(*this, kWindow, Event::Unload),
        Bind<&F::GoStopClick>(*this, kGoCMDBt, Event::Click),
        Bind<&F::GoStopClick>(*this, kMNUSend, Event::Click),
        Bind<&F::FileNameLabelClick>(*this, kFileNameLabel, Event::Click),
        Bind<&F::OpenClick>(*this, kMNUFileOpen, Event::Click),
        Bind<&F::AboutClick>(*this, kMNUFileAbout, Event::Click),
        Bind<&F::ExitClick>(*this, kExitCMDBt, Event::Click),
        Bind<&F::ExitClick>(*this, kMNUFileExit, Event::Click),
        Bind<&F::MenuExitClick>(*this, kMNUExit, Event::Click),
        Bind<&F::ComPortComboChanged>(*this, kComPortCombo, Event::KeyUp),
        Bind<&F::ComPortComboChanged>(*this, kComPortCombo, Event::LostFocus),
        Bind<&F::SpeedComboChanged>(*this, kSpeedCombo, Event::KeyUp),
        Bind<&F::SpeedComboChanged>(*this, kSpeedCombo, Event::LostFocus),
        Bind<&F::MainTimerTick>(*this, kMainTimer, Event::Timer),
        Bind<&F::CaptionClockTick>(*this, kTimer1, Event::Timer),
    };
    // clang-format on
}

MainWindowForm& MainWindowForm::Load(ProgramRun& run) {
    auto form = std::make_shared<MainWindowForm>(run);
    MainWindowForm& self = *form;
    // The load step runs inside LoadWindow, before the handle is known here:
    // it finds the controls through its event arguments.
    const std::vector<ControlDef> controls = Controls();
    forms::LoadWindow(forms::WindowDef{controls, self.bindings_}, std::move(form));
    return self;
}

MainWindowForm* MainWindowForm::Of(forms::Window w) {
    return dynamic_cast<MainWindowForm*>(forms::FormOf(w));
}

void MainWindowForm::FindControls(forms::Window w) {
    auto find = [w]<class Handle>(Handle& handle, const char* name) {
        handle = Handle(forms::Find(w, name));
    };
    MainControls& c = controls_;
    find(c.window, "frmMain");
    find(c.fileNameLabel, "FileNameLabel");
    find(c.lineNo, "LineNo");
    find(c.boardId, "BoardID");
    find(c.retryNeed, "RetryNeed");
    find(c.maxRetry, "MaxRetry");
    find(c.comPortCombo, "ComPortCombo");
    find(c.speedCombo, "SpeedCombo");
    find(c.mainTimer, "MainTimer");
    find(c.timer1, "Timer1");
    find(c.goButton, "GoCMDBt");
    find(c.exitButton, "ExitCMDBt");
    find(c.picture1, "Picture1");
    find(c.fileMenu, "MNUFile");
    find(c.sendMenu, "MNUSend");
    find(c.exitMenu, "MNUExit");
}

void LoadMainWindow(ProgramRun& run) { MainWindowForm::Load(run); }

MainWindowForm* LoadedMainWindow() { return MainWindowForm::Of(MainWindow()); }

bool MainWindowLoaded() { return MainWindow() >= 0; }

forms::Window MainWindow() { return forms::FindWindow("frmMain"); }

forms::Ctl MainControl(const char* name) { return forms::Find(MainWindow(), name); }

}  // namespace qb
