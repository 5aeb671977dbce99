// A small window on the real terminal, for the end-to-end tests of the
// terminal backend: a bordered window with a title, a label and a Quit
// button (Enter, Esc, Alt+Q or a click end the program).
//
//   forms_demo [--pid-file FILE] [--glyphs]
//
// --pid-file writes the process id to FILE once the window shows, so a test
// can signal the program. --glyphs shows the text screen instead: every
// CP437 byte but CR and LF, 16 to a row, each followed by a blank; any key
// ends the program.
//
// After the toolkit has given the terminal back the program prints
// "forms_demo: done" and exits with status 0.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/forms.h"

namespace {

using namespace qb::forms;

enum : int { kWin, kLabel, kQuit };

constexpr ControlDef kDemoWindow[] = {
    {.name = "frmDemo", .kind = Kind::Window, .top = 6, .left = 20, .height = 11, .width = 40,
     .backColor = 7, .foreColor = 0, .caption = "Forms demo", .borderStyle = 1},
    {.name = "HelloLabel", .kind = Kind::Label, .top = 2, .left = 3, .height = 1, .width = 30,
     .foreColor = 1, .caption = "Hello from the terminal"},
    {.name = "QuitCMDBt", .kind = Kind::CommandButton, .tabStop = true, .top = 5, .left = 13,
     .height = 3, .width = 12, .caption = "&Quit", .isDefault = true, .isCancel = true},
};

void OnQuit(EventArgs& args) { Unload(args.window); }

constexpr Binding kDemoBindings[] = {
    {kQuit, Event::Click, OnQuit},
};

void WritePid(const char* path) {
    if (path == nullptr) return;
    std::string tmp = std::string(path) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) return;
    std::fprintf(f, "%d\n", int(getpid()));
    std::fclose(f);
    std::rename(tmp.c_str(), path);  // whole or not at all
}

void ShowGlyphs() {
    HideDisplay();
    SetTextColor(7, 0);
    Cls();
    for (int row = 0; row < 16; ++row) {
        std::string line;
        for (int i = 0; i < 16; ++i) {
            int b = row * 16 + i;
            line += (b == '\r' || b == '\n') ? ' ' : char(b);
            line += ' ';
        }
        Locate(row + 1, 1);
        Print(line);
    }
    Locate(18, 1);
    Print("Press any key");
}

}  // namespace

int main(int argc, char** argv) {
    const char* pidFile = nullptr;
    bool glyphs = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pid-file") == 0 && i + 1 < argc) {
            pidFile = argv[++i];
        } else if (std::strcmp(argv[i], "--glyphs") == 0) {
            glyphs = true;
        } else {
            std::fprintf(stderr, "usage: forms_demo [--pid-file FILE] [--glyphs]\n");
            return 2;
        }
    }

    StartTerminal();
    if (glyphs) {
        ShowGlyphs();
        DoEvents();
        WritePid(pidFile);
        while (!WaitForKey(qb::clock::NowMs() + 60'000)) {
        }
    } else {
        Window w = LoadWindow(WindowDef{kDemoWindow, kDemoBindings});
        Show(w);
        DoEvents();
        WritePid(pidFile);
        RunEventLoop();
    }
    Shutdown();
    std::printf("forms_demo: done\n");
    return 0;
}
