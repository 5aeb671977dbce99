// The Open Message File dialog on a temporary directory tree, driven by
// scripted keys and clicks while it is up: what the first use shows, typed
// names and patterns, the lists, the mouse, cancelling, the directory kept
// between uses, errors, and what the main window's handlers make of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/exit_program.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "support/transfer_fixture.h"
#include "ui/main_window.h"
#include "ui/dialog_window.h"
#include "ui/dialogs.h"
#include "ui/file_open.h"
#include "ui/windows.h"

namespace qb::testing {
namespace {

namespace headless = forms::headless;
namespace fs = std::filesystem;
using namespace dialogwin;

// Where the chooser lies on the 80 x 25 screen: the window's corner at row 1,
// column 14, its pane from row 2, column 15.
constexpr int kTitleRow = 1;
constexpr int kNameRow = 4, kNameCol = 17;     // the name box's text
constexpr int kPathRow = 6, kPathCol = 16;     // the current directory
// Entry n of the list, counted from 0, is on row kFileRow + n.
constexpr int kFileRow = 9, kFileCol = 17;     // the file list's first entry
constexpr int kDirRow = 9, kDirCol = 42;       // the directory list's first entry
// OK and Cancel are on one row; the columns are points inside the buttons, used for clicks.
constexpr int kButtonRow = 17, kOKCol = 44, kCancelCol = 56;
constexpr int kCloseBoxCol = 16;

// Leaves the modal call by way of the idle handler when no step is left to close the dialog, so
// that a faulty script fails and does not hang.
struct Stuck : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FileOpenTest : public TransferFixture {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        tree = dir + "/tree";
        for (const char* d : {"", "/sub", "/sub/deep", "/other"}) fs::create_directory(tree + d);
        for (const char* f : {"HELLO.MSG", "alpha.msg", "notes.txt", "Readme.TXT", ".hidden.msg", "sub/INNER.MSG"})
            std::ofstream(tree + "/" + f) << "<ID01>X\r\n";
        std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        ASSERT_TRUE(cwd);
        startCwd = cwd.get();
        ASSERT_EQ(::chdir(tree.c_str()), 0);
        // Loaded again here, so that the chooser starts in the tree.
        UnloadDialogWindow();
        Flag ok = kFalse;
        LoadDialogWindow(ok);
        ASSERT_EQ(ok, kTrue);
        headless::OnIdle([this] { Idle(); });
    }
    void TearDown() override {
        headless::OnIdle(nullptr);
        UnloadDialogWindow();
        EXPECT_EQ(::chdir(startCwd.c_str()), 0);
        TransferFixture::TearDown();
    }

    // Whenever the toolkit waits for input: a message box is answered with
    // Enter, else the next step runs; with no step left the dialog would wait
    // for ever, so the test ends at once.
    void Idle() {
        // A message box comes before the script and uses up no step. A test can thus queue a wrong
        // name and then its checks, which run when the message has been answered.
        if (headless::ActiveMessageBox()) {
            headless::PushKey(forms::kKeyEnter);
            return;
        }
        if (!steps.empty()) {
            // Taken off the queue before it runs, so that it cannot run twice if it throws or
            // leads to another idle call.
            std::function<void()> step = std::move(steps.front());
            steps.pop_front();
            step();
            return;
        }
        // Only idle calls with no box and no step count; the 21st of them in a test throws.
        if (++stalls > 20) throw Stuck("the dialog is still up and the script has ended");
    }
    void Then(std::function<void()> step) { steps.push_back(std::move(step)); }
    // All keys go in during one step, with no check possible between them. The lambda keeps its
    // own copy because it runs after this method has returned.
    void Keys(std::vector<int> keys) {
        Then([keys] {
            for (int k : keys) headless::PushKey(k);
        });
    }
    // The name box has its text selected whenever it takes the focus, so the typed text replaces
    // what was there. Enter then works as OK.
    void Type(const std::string& text) {
        Then([text] {
            headless::PushText(text);
            headless::PushKey(forms::kKeyEnter);
        });
    }
    void ClickAt(int row, int col, bool twice = false) {
        Then([=] { headless::PushClick(row, col, twice); });
    }

    static forms::Ctl Dlg(int number) { return forms::ByNumber(DialogWindow(), number); }
    // Throws when the property is not a string; Num does the same for integers.
    static std::string Str(int number, const char* property) {
        return std::get<std::string>(forms::Get(Dlg(number), property));
    }
    static int Num(int number, const char* property) { return std::get<int32_t>(forms::Get(Dlg(number), property)); }
    // Reads the entries from the control and not from the screen, so names cut off or scrolled out
    // of view are included.
    static std::vector<std::string> Files() {
        std::vector<std::string> out;
        for (int i = 0; i < forms::ListCount(Dlg(kFilOpenList)); ++i) out.push_back(forms::ListItem(Dlg(kFilOpenList), i));
        return out;
    }
    static bool Up() { return forms::IsShown(DialogWindow()); }
    // Each entry is the box's title and its text with a bar between them, as in "Open Message
    // File|File not found".
    std::vector<std::string> Messages() const { return Boxes(); }

    // The handlers are called directly, without a real click, and get the main window as the place
    // of the event.
    forms::EventArgs MainArgs() {
        forms::EventArgs args;
        args.window = MainWindow();
        return args;
    }

    std::string tree, startCwd;
    std::deque<std::function<void()>> steps;
    int stalls = 0;
};

using Names = std::vector<std::string>;

TEST_F(FileOpenTest, FirstUseListsTheMessageFilesOfTheStartDirectory) {
    Then([this] {
        ASSERT_TRUE(Up());
        EXPECT_EQ(Num(kWindow, "Top"), 1);
        EXPECT_EQ(Num(kWindow, "Left"), 14);
        EXPECT_EQ(Num(kWindow, "Height"), 19);
        EXPECT_EQ(Num(kWindow, "Width"), 52);
        EXPECT_EQ(forms::Caption(Dlg(kWindow)), "Open Message File");
        EXPECT_NE(headless::Row(kTitleRow).find(" Open Message File "), std::string::npos) << headless::Row(kTitleRow);
        // The name box holds the pattern, selected, with the focus.
        EXPECT_EQ(forms::Text(Dlg(kTxtOpenFile)), "*.MSG");
        EXPECT_EQ(Num(kTxtOpenFile, "SelStart"), 0);
        EXPECT_EQ(Num(kTxtOpenFile, "SelLength"), 5);
        EXPECT_EQ(forms::NameOf(forms::Focused()), "txtOpenFile");
        EXPECT_EQ(headless::Span(kNameRow, kNameCol, 6), "*.MSG ");
        EXPECT_EQ(headless::At(kNameRow, kNameCol).bg, 0) << "selected";
        // The "*.MSG" files of the start directory, in any letter case, no dot files.
        EXPECT_EQ(Files(), (Names{"alpha.msg", "HELLO.MSG"}));
        EXPECT_EQ(headless::Span(kFileRow, kFileCol, 10), "alpha.msg ");
        EXPECT_EQ(headless::Span(kFileRow + 1, kFileCol, 10), "HELLO.MSG ");
        EXPECT_EQ(Str(kFilOpenList, "Path"), tree);
        EXPECT_EQ(forms::Caption(Dlg(kLblOpenPath)), tree);
        EXPECT_EQ(headless::Span(kPathRow, kPathCol, int(tree.size())), tree);
        EXPECT_EQ(Str(kDirOpenList, "Path"), tree);
        std::string dirs;
        for (int row = kDirRow; row < kDirRow + 7; ++row) dirs += headless::Span(row, kDirCol, 21) + "\n";
        EXPECT_NE(dirs.find("▼ tree "), std::string::npos) << dirs;
        EXPECT_NE(dirs.find("► other "), std::string::npos) << dirs;
        // Black on light grey; only the chooser's pane.
        EXPECT_EQ(headless::At(kFileRow, kFileCol).bg, 7);
        EXPECT_EQ(headless::At(kFileRow, kFileCol).fg, 0);
        EXPECT_FALSE(forms::Visible(Dlg(kPctAbout)));
        headless::PushKey(forms::kKeyEscape);
    });
    EXPECT_EQ(ChooseMessageFile(app), "");
    EXPECT_FALSE(Up());
    EXPECT_TRUE(DialogWindowLoaded()) << "the stay-loaded mark keeps the window";
    EXPECT_FALSE(IsEnabled("GoCMDBt"));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(FileOpenTest, ATypedNameOfAListedFileIsTakenAsTyped) {
    Type("hello.msg");
    EXPECT_EQ(ChooseMessageFile(app), tree + "/hello.msg");
    EXPECT_EQ(app.MessageFilePath, tree + "/hello.msg");
    EXPECT_TRUE(IsEnabled("GoCMDBt"));
    EXPECT_FALSE(Up());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(FileOpenTest, ATypedPatternFiltersTheListAndShowsInUpperCase) {
    Type("*.txt");
    Then([] {
        ASSERT_TRUE(Up()) << "a pattern keeps the dialog up";
        EXPECT_EQ(forms::Text(Dlg(kTxtOpenFile)), "*.TXT");
        EXPECT_EQ(Files(), (Names{"notes.txt", "Readme.TXT"}));
        EXPECT_EQ(headless::Span(kNameRow, kNameCol, 6), "*.TXT ");
    });
    // The new pattern stays in use in another directory.
    Type("sub/*.t?t");
    Then([this] {
        EXPECT_EQ(Str(kDirOpenList, "Path"), tree + "/sub");
        EXPECT_EQ(forms::Text(Dlg(kTxtOpenFile)), "*.T?T");
        EXPECT_TRUE(Files().empty());
        headless::PushKey(forms::kKeyEscape);
    });
    EXPECT_EQ(ChooseMessageFile(app), "");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(FileOpenTest, ATypedNameOfNoFileSaysFileNotFoundAndKeepsTheText) {
    for (const std::string typed : {"nothere.msg", "sub/nothere.msg", "NOTES"}) {
        SCOPED_TRACE(typed);
        headless::ClearMessageBoxes();
        Type(typed);
        Then([this, typed] {
            ASSERT_TRUE(Up());
            EXPECT_EQ(Messages(), Names{"Open Message File|File not found"});
            EXPECT_EQ(forms::Text(Dlg(kTxtOpenFile)), typed);
            EXPECT_EQ(Str(kFilOpenList, "Pattern"), "*.MSG") << "the previous pattern is back";
            EXPECT_EQ(Files(), (Names{"alpha.msg", "HELLO.MSG"}));
            EXPECT_EQ(Str(kDirOpenList, "Path"), tree) << "still where the user was";
            EXPECT_EQ(forms::NameOf(forms::Focused()), "txtOpenFile");
            headless::PushKey(forms::kKeyEscape);
        });
        EXPECT_EQ(ChooseMessageFile(app), "");
    }
}

TEST_F(FileOpenTest, AClickCopiesTheNameAndADoubleClickAccepts) {
    ClickAt(kFileRow + 1, kFileCol + 2);
    Then([] {
        ASSERT_TRUE(Up());
        EXPECT_EQ(forms::Text(Dlg(kTxtOpenFile)), "HELLO.MSG");
    });
    ClickAt(kFileRow, kFileCol + 2, true);
    EXPECT_EQ(ChooseMessageFile(app), tree + "/alpha.msg");
    EXPECT_TRUE(IsEnabled("GoCMDBt"));
}

TEST_F(FileOpenTest, TheKeyboardPicksAFileFromTheList) {
    // Tab to the file list, Down selects (and copies) the first file, Enter is OK.
    Keys({forms::kKeyTab, forms::kKeyDown, forms::kKeyDown});
    Then([] { EXPECT_EQ(forms::Text(Dlg(kTxtOpenFile)), "HELLO.MSG"); });
    Keys({forms::kKeyEnter});
    EXPECT_EQ(ChooseMessageFile(app), tree + "/HELLO.MSG");
}

TEST_F(FileOpenTest, TheNameBoxIsSelectedWheneverItTakesTheFocus) {
    Then([] {
        headless::PushText("abc");
        headless::PushKey(forms::kKeyTab);
        headless::PushKey(forms::kKeyTab, forms::kShiftMask);
    });
    Then([] {
        EXPECT_EQ(forms::NameOf(forms::Focused()), "txtOpenFile");
        EXPECT_EQ(Num(kTxtOpenFile, "SelStart"), 0);
        EXPECT_EQ(Num(kTxtOpenFile, "SelLength"), 3);
        headless::PushKey(forms::kKeyEscape);
    });
    ChooseMessageFile(app);
}

TEST_F(FileOpenTest, TheDirectoryListChangesTheDirectory) {
    // Tab twice to the directory list; its entries below the current one
    // are "other" and "sub"; Enter opens the highlighted one.
    Keys({forms::kKeyTab, forms::kKeyTab, forms::kKeyDown, forms::kKeyDown});
    Then([this] {
        EXPECT_EQ(Str(kDirOpenList, "Path"), tree) << "moving the highlight opens nothing";
        EXPECT_EQ(Files(), (Names{"alpha.msg", "HELLO.MSG"}));
        headless::PushKey(forms::kKeyEnter);
    });
    Then([this] {
        ASSERT_TRUE(Up());
        EXPECT_EQ(Str(kDirOpenList, "Path"), tree + "/sub");
        EXPECT_EQ(Files(), Names{"INNER.MSG"});
        EXPECT_EQ(forms::Caption(Dlg(kLblOpenPath)), tree + "/sub");
        EXPECT_EQ(forms::Text(Dlg(kTxtOpenFile)), "*.MSG") << "the pattern back in the name box";
        // Down to "deep", then OK: the highlighted directory opens first.
        headless::PushKey(forms::kKeyDown);
        headless::PushClick(kButtonRow, kOKCol);
    });
    Then([this] {
        ASSERT_TRUE(Up());
        EXPECT_EQ(Str(kDirOpenList, "Path"), tree + "/sub/deep");
        EXPECT_TRUE(Files().empty());
        headless::PushKey(forms::kKeyEscape);
    });
    EXPECT_EQ(ChooseMessageFile(app), "");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(FileOpenTest, ATypedDirectoryOpensIt) {
    Type("SUB");  // found without regard to letter case
    Then([this] { EXPECT_EQ(Str(kDirOpenList, "Path"), tree + "/sub"); });
    Type("..");
    Then([this] { EXPECT_EQ(Str(kDirOpenList, "Path"), tree); });
    Type(tree + "/other/");
    Then([this] {
        EXPECT_EQ(Str(kDirOpenList, "Path"), tree + "/other");
        EXPECT_EQ(forms::Text(Dlg(kTxtOpenFile)), "*.MSG");
    });
    Type("../sub/inner.msg");  // a directory part and a name: the name as typed
    EXPECT_EQ(ChooseMessageFile(app), tree + "/sub/inner.msg");
}

TEST_F(FileOpenTest, LaterUsesOpenWhereTheLastOneEnded) {
    Type("sub");
    Keys({forms::kKeyEscape});
    EXPECT_EQ(ChooseMessageFile(app), "") << "cancelled";
    Then([this] {
        EXPECT_EQ(Str(kDirOpenList, "Path"), tree + "/sub") << "after a cancelled use";
        EXPECT_EQ(forms::Text(Dlg(kTxtOpenFile)), "*.MSG");
        EXPECT_EQ(Files(), Names{"INNER.MSG"});
    });
    Type("INNER.MSG");
    EXPECT_EQ(ChooseMessageFile(app), tree + "/sub/INNER.MSG");
    Then([this] {
        EXPECT_EQ(Str(kDirOpenList, "Path"), tree + "/sub") << "after an accepted use";
        headless::PushKey(forms::kKeyEscape);
    });
    EXPECT_EQ(ChooseMessageFile(app), tree + "/sub/INNER.MSG") << "a cancel keeps the earlier file";
}

TEST_F(FileOpenTest, ADirectoryThatWentAwayGivesWayToItsDrive) {
    Type("other");
    Keys({forms::kKeyEscape});
    ChooseMessageFile(app);
    fs::remove(tree + "/other");
    Then([] {
        ASSERT_TRUE(Up());
        EXPECT_EQ(Str(kDirOpenList, "Path"), Str(kDrvOpenList, "Drive"));
        headless::PushKey(forms::kKeyEscape);
    });
    ChooseMessageFile(app);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(FileOpenTest, ErrorsShowTheirTextAndTheDialogStaysUp) {
    Type("nodir/x.msg");
    Then([this] {
        ASSERT_TRUE(Up());
        EXPECT_EQ(Messages(), Names{"Open Message File|Path not found"});
        EXPECT_EQ(forms::Text(Dlg(kTxtOpenFile)), "nodir/x.msg");
        EXPECT_EQ(forms::NameOf(forms::Focused()), "txtOpenFile");
        EXPECT_EQ(Num(kTxtOpenFile, "SelLength"), 11) << "the text selected";
        EXPECT_EQ(Str(kDirOpenList, "Path"), tree);
        headless::PushKey(forms::kKeyEscape);
    });
    EXPECT_EQ(ChooseMessageFile(app), "");
}

TEST_F(FileOpenTest, EveryWayOfCancellingKeepsWhatWasChosenBefore) {
    struct Case {
        const char* what;
        std::function<void()> cancel;
    };
    const Case ways[] = {
        {"Esc", [] { headless::PushKey(forms::kKeyEscape); }},
        {"Cancel button", [] { headless::PushClick(kButtonRow, kCancelCol); }},
        {"control box", [] { headless::PushClick(kTitleRow, kCloseBoxCol); }},
    };
    for (const Case& way : ways) {
        for (const std::string before : {"", "/x/earlier.msg"}) {
            SCOPED_TRACE(std::string(way.what) + " with \"" + before + "\" chosen before");
            app.MessageFilePath = before;
            forms::SetEnabled(MainControl("GoCMDBt"), true);
            forms::SetCaption(MainControl("FileNameLabel"), "stale");
            Then(way.cancel);
            forms::EventArgs args = MainArgs();
            LoadedMainWindow()->OpenClick(args);
            EXPECT_FALSE(Up());
            EXPECT_TRUE(DialogWindowLoaded());
            EXPECT_EQ(app.MessageFilePath, before);
            EXPECT_EQ(IsEnabled("GoCMDBt"), !before.empty());
            EXPECT_EQ(Caption("FileNameLabel"), before.empty() ? "(Untitled)" : before);
        }
    }
}

TEST_F(FileOpenTest, ChoosingThroughTheFileLabelShowsTheFullPath) {
    Type("alpha.msg");
    forms::EventArgs args = MainArgs();
    LoadedMainWindow()->FileNameLabelClick(args);
    EXPECT_EQ(Caption("FileNameLabel"), tree + "/alpha.msg");
    EXPECT_TRUE(IsEnabled("GoCMDBt"));
    // While a transfer runs a click on the file name does nothing.
    app.SendingFlag = kTrue;
    LoadedMainWindow()->FileNameLabelClick(args);
    app.SendingFlag = kFalse;
    EXPECT_EQ(Caption("FileNameLabel"), tree + "/alpha.msg");
}

TEST_F(FileOpenTest, SendWithoutAFileAsksForOneAndACancelStartsNothing) {
    Keys({forms::kKeyEscape});
    forms::EventArgs args = MainArgs();
    LoadedMainWindow()->GoStopClick(args);
    EXPECT_EQ(fake->opens, 0);
    EXPECT_TRUE(fake->wire.empty());
    EXPECT_EQ(Caption("FileNameLabel"), "(Untitled)");
}

TEST_F(FileOpenTest, FileOpenTakesItsArgumentsByReference) {
    // Both strings go in as proposals and come back as the result, so they cannot be constants
    // like the arguments after them.
    std::string name = "inner.msg", directory = tree + "/sub";
    const std::string pattern, title;
    const int16_t fore = 14, back = 1, flags = 0;
    Flag cancelled = kFalse;
    Then([] {
        EXPECT_EQ(forms::Caption(Dlg(kWindow)), "Open") << "no title";
        EXPECT_EQ(Str(kFilOpenList, "Pattern"), "*.*") << "no pattern";
        EXPECT_EQ(forms::Text(Dlg(kTxtOpenFile)), "INNER.MSG") << "the proposed name in upper case";
        // The first entry shows the background colour and the row below it the text colour, both
        // as passed in.
        EXPECT_EQ(headless::At(kFileRow, kFileCol).bg, 1);
        EXPECT_EQ(headless::At(kFileRow + 1, kFileCol).fg, 14);
        EXPECT_EQ(headless::At(kButtonRow, kOKCol).bg, 1) << "the buttons on the background colour";
        headless::PushKey(forms::kKeyEnter);
    });
    FileOpen(name, directory, pattern, title, fore, back, flags, cancelled);
    EXPECT_EQ(cancelled, kFalse);
    // The result is the name box's text, and that held the proposed name in upper case.
    EXPECT_EQ(name, "INNER.MSG");
    EXPECT_EQ(directory, tree + "/sub");

    // Values that FileOpen would not produce here, so any write to the strings during a cancelled
    // use would be noticed. Only the flag may change.
    name = "kept";
    directory = "/kept/too";
    Keys({forms::kKeyEscape});
    FileOpen(name, directory, pattern, title, fore, back, flags, cancelled);
    EXPECT_EQ(cancelled, kTrue);
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(directory, "/kept/too");
}

TEST_F(FileOpenTest, WithoutTheStayLoadedMarkTheWindowIsUnloadedAfterUse) {
    UnloadDialogWindow();
    ASSERT_FALSE(DialogWindowLoaded());
    Then([] {
        ASSERT_TRUE(Up());
        EXPECT_FALSE(DialogStaysLoaded());
        headless::PushKey(forms::kKeyEscape);
    });
    ChooseMessageFile(app);
    EXPECT_FALSE(DialogWindowLoaded());
}

// The root already ends in a slash and must not get a second one, while the other directories need
// one added. The letters of the name stay as they are.
TEST(MessageFilePath, JoinsWithOneSlash) {
    const struct {
        const char* directory;
        const char* name;
        const char* expected;
    } cases[] = {
        {"/", "HELLO.MSG", "/HELLO.MSG"},
        {"/media/usb", "a.msg", "/media/usb/a.msg"},
        {"/home/user/msgs", "Signs.MSG", "/home/user/msgs/Signs.MSG"},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageFilePathFor(c.directory, c.name), c.expected) << c.directory;
}

}  // namespace
}  // namespace qb::testing
