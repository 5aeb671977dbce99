// File and directory lists on a temporary directory tree: what they list and
// how they draw it, keys with type-ahead, the mouse, the scroll bar, their
// events, and what happens with directories that cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "support/headless_window.h"
#include "support/manual_clock.h"

namespace qb::forms {
namespace {

namespace hl = headless;
namespace fs = std::filesystem;

// The values are positions in kDef. A control added or moved there needs the same change here, or
// the bindings and C() would reach the wrong one.
enum : int { kWin, kFiles, kDirs, kButton };

constexpr ControlDef kDef[] = {
    {.name = "frmLists", .kind = Kind::Window, .top = 1, .left = 2, .height = 22, .width = 70,
     .backColor = 7, .foreColor = 0, .caption = "Lists", .controlBox = false},
    {.name = "filList", .kind = Kind::FileList, .tabStop = true, .top = 1, .left = 1, .height = 9, .width = 24,
     .tabIndex = 0, .borderStyle = 1},
    {.name = "dirList", .kind = Kind::DirList, .tabStop = true, .top = 1, .left = 30, .height = 9, .width = 30,
     .tabIndex = 1, .borderStyle = 1},
    {.name = "cmdOK", .kind = Kind::CommandButton, .tabStop = true, .top = 12, .left = 1, .height = 1,
     .width = 8, .tabIndex = 2, .caption = "OK", .isDefault = true},
};

// Names of the events in the order their handlers ran, so a test can compare both which events
// came and their sequence. Global because the handlers are lambdas without captures.
std::vector<std::string> gSeen;
void Saw(const char* what) { gSeen.emplace_back(what); }
// The directory list has a handler for Change alone, so moving its highlight leaves no entry in
// gSeen; an entry "Change" means a directory was opened.
constexpr Binding kBindings[] = {
    {kFiles, Event::Click, [](EventArgs&) { Saw("Click"); }},
    {kFiles, Event::DblClick, [](EventArgs&) { Saw("DblClick"); }},
    {kFiles, Event::PathChange, [](EventArgs&) { Saw("PathChange"); }},
    {kFiles, Event::PatternChange, [](EventArgs&) { Saw("PatternChange"); }},
    {kDirs, Event::Change, [](EventArgs&) { Saw("Change"); }},
    {kButton, Event::Click, [](EventArgs&) { Saw("OK"); }},
};

// Screen cells (the client area starts at row 2, column 3): the file list's
// entries are rows 4 to 10 from column 5, its scroll bar column 26; the
// directory list's entries start at column 34.
constexpr int kFirstRow = 4, kRows = 7, kFileCol = 5, kFileBar = 26, kDirCol = 34;

// Holds a control byte and a byte above 127 that is not valid UTF-8 on its own. The name has to
// pass through the lists byte for byte, while the screen shows a glyph for each of the two.
const std::string kWeird = "we\x01ird\x80.msg";

using Names = std::vector<std::string>;

class FormsLists : public qb::testing::HeadlessWindowTest {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillbeam-lists-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in the buffer, so the string is
        // copied to top only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        top = pattern;
        root = top + "/root";
        // The empty entry creates root itself and has to come first, and /sub1 comes before
        // /sub1/deeper, because create_directory makes one level and needs the parent to be there.
        for (const char* d : {"", "/sub1", "/sub1/deeper", "/sub2", "/.git", "/many"}) fs::create_directory(root + d);
        for (const std::string& f : {std::string("a.msg"), std::string("B.MSG"), std::string("c.txt"),
                                     std::string("d.Msg"), std::string(".hidden.msg"), kWeird})
            std::ofstream(root + "/" + f) << "x";
        // A named pipe whose name matches *.msg. It must stay out of the file list, which takes
        // regular files only, and the expected names in the pattern test leave it out.
        ASSERT_EQ(::mkfifo((root + "/pipe.msg").c_str(), 0600), 0);
        fs::create_directory_symlink(root + "/sub1", root + "/link");
        for (char letter : {'a', 'b'})
            for (int i = 0; i < 15; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "%c%02d.msg", letter, i);
                std::ofstream(root + "/many/" + name) << "x";
            }
        HeadlessWindowTest::SetUp();
        Open(WindowDef{kDef, kBindings});
        // The tree has to be complete by now, since setting Path reads the directory. The
        // PathChange this raises is delivered by DoEvents and then cleared from gSeen with the
        // rest, so each test starts with an empty record.
        Set(C(kFiles), "Path", root);
        Set(C(kDirs), "Path", root);
        DoEvents();
        // Answers a message box with Enter as soon as the program is idle. A test that provokes
        // one would otherwise wait for a key that nobody presses.
        hl::OnIdle([] {
            if (hl::ActiveMessageBox()) hl::PushKey(kKeyEnter);
        });
        gSeen.clear();
    }
    void TearDown() override {
        // The window goes first, so no list is still showing the directory when it is deleted. The
        // error code overload keeps a failed removal from throwing out of TearDown.
        HeadlessWindowTest::TearDown();
        std::error_code ignored;
        fs::remove_all(top, ignored);
    }
    std::string Str(int n, const char* property) { return std::get<std::string>(Get(C(n), property)); }
    Names Items(int n) {
        Names out;
        for (int i = 0; i < ListCount(C(n)); ++i) out.push_back(ListItem(C(n), i));
        return out;
    }
    void Click(int row, int col, bool twice = false) {
        hl::PushClick(row, col, twice);
        DoEvents();
    }
    // The screen row of a directory list entry, from the first one shown.
    int RowOf(int entry) {
        // Looks for the last part of the entry's path with a blank on both sides, so a longer name
        // that merely contains it does not match. An entry scrolled out of the seven rows gives
        // -1.
        for (int r = kFirstRow; r < kFirstRow + kRows; ++r) {
            std::string name = ListItem(C(kDirs), entry);
            name = name.substr(name.rfind('/') + 1);
            if (hl::Span(r, kDirCol, 28).find(" " + name + " ") != std::string::npos) return r;
        }
        return -1;
    }
    // Gives the number of the error that setting the property raises, or 0 when the value is
    // accepted.
    int ErrorOf(int n, const char* property, const std::string& value) {
        try {
            Set(C(n), property, value);
        } catch (const Error& e) {
            return e.number();
        }
        return 0;
    }

    std::string top, root;
};

TEST_F(FormsLists, FileListHoldsTheMatchingRegularFilesSortedByName) {
    struct Case {
        const char* pattern;
        Names expected;
    };
    // Matching ignores case and so does the order, which puts B.MSG between a.msg and c.txt. "?.*"
    // wants a single character before the dot and so drops kWeird. The hidden file is in none of
    // the results, not even for "*".
    const Case cases[] = {
        {"*.MSG", {"a.msg", "B.MSG", "d.Msg", kWeird}},
        {"*.txt", {"c.txt"}},
        {"*.msg;*.TXT", {"a.msg", "B.MSG", "c.txt", "d.Msg", kWeird}},
        {"?.*", {"a.msg", "B.MSG", "c.txt", "d.Msg"}},
        {"*.*", {"a.msg", "B.MSG", "c.txt", "d.Msg", kWeird}},
        {"*", {"a.msg", "B.MSG", "c.txt", "d.Msg", kWeird}},
        {"none.*", {}},
    };
    EXPECT_EQ(Str(kFiles, "Pattern"), "*.*") << "the pattern at load";
    for (const Case& c : cases) {
        Set(C(kFiles), "Pattern", c.pattern);
        EXPECT_EQ(Items(kFiles), c.expected) << c.pattern;
        EXPECT_EQ(ListIndex(C(kFiles)), -1) << c.pattern;
        EXPECT_EQ(Str(kFiles, "FileName"), "") << c.pattern;
    }
    EXPECT_EQ(Str(kFiles, "Path"), root);
}

TEST_F(FormsLists, NamesShowAsOneGlyphPerByte) {
    Set(C(kFiles), "Pattern", "*.MSG");
    EXPECT_EQ(hl::Span(kFirstRow, kFileCol, 8), "a.msg   ");
    EXPECT_EQ(hl::Span(kFirstRow + 1, kFileCol, 8), "B.MSG   ");
    // The fourth match: a.msg, B.MSG and d.Msg take the three rows above.
    int row = kFirstRow + 3;
    // RowBytes has one byte for each cell, so a screen column serves as an offset into it. Span
    // returns UTF-8, where a glyph may take several bytes, and cannot be cut that way.
    EXPECT_EQ(hl::RowBytes(row).substr(size_t(kFileCol), kWeird.size() + 1), kWeird + " ");
    EXPECT_EQ(hl::Span(row, kFileCol, 12), "we☺irdÇ.msg ");
}

TEST_F(FormsLists, PathAndPatternChangeAreRaisedWhenTheValueChanges) {
    // SetUp has already set this path, and "*.*" is the pattern at load, so neither line changes a
    // value.
    Set(C(kFiles), "Path", root);
    Set(C(kFiles), "Pattern", "*.*");
    DoEvents();
    EXPECT_TRUE(gSeen.empty()) << "the same values again raise nothing";
    Set(C(kFiles), "Path", root + "/many/");
    Set(C(kFiles), "Pattern", "b*");
    DoEvents();
    EXPECT_EQ(gSeen, (Names{"PathChange", "PatternChange"}));
    EXPECT_EQ(Str(kFiles, "Path"), root + "/many") << "the path is kept without a trailing slash";
    EXPECT_EQ(ListCount(C(kFiles)), 15);
}

TEST_F(FormsLists, KeysSelectAFileAndRaiseClick) {
    // 30 files, a00 to a14 then b00 to b14; 7 rows, so a page is 6.
    struct Case {
        const char* what;
        std::vector<int> keys;
        int expected;
    };
    const Case cases[] = {
        {"Down from nothing", {kKeyDown}, 0},
        {"Up from nothing", {kKeyUp}, 0},
        {"Down twice", {kKeyDown, kKeyDown}, 1},
        {"End", {kKeyEnd}, 29},
        {"End, Up", {kKeyEnd, kKeyUp}, 28},
        {"End, Down stays", {kKeyEnd, kKeyDown}, 29},
        {"Page Down", {kKeyPageDown}, 6},
        {"Page Down twice", {kKeyPageDown, kKeyPageDown}, 12},
        {"End, Page Up", {kKeyEnd, kKeyPageUp}, 23},
        {"End, Home", {kKeyEnd, kKeyHome}, 0},
        {"a letter", {'b'}, 15},
        {"the same letter again steps on", {'b', 'b'}, 16},
        {"letters in a row find a prefix", {'a', '1'}, 10},
        {"letter case does not matter", {'B', '0', '3'}, 18},
        {"no name starts so", {'z'}, -1},
    };
    Set(C(kFiles), "Path", root + "/many");
    SetFocus(C(kFiles));
    for (const Case& c : cases) {
        Set(C(kFiles), "Path", root + "/many");  // nothing selected
        qb::testing::manual_clock::Advance(5000);                  // a new type-ahead prefix
        DoEvents();
        gSeen.clear();
        int changes = 0, at = -1;
        for (int key : c.keys) {
            Key(key);
            if (ListIndex(C(kFiles)) != at) ++changes;
            at = ListIndex(C(kFiles));
        }
        EXPECT_EQ(ListIndex(C(kFiles)), c.expected) << c.what;
        EXPECT_EQ(Str(kFiles, "FileName"), c.expected < 0 ? "" : ListItem(C(kFiles), c.expected)) << c.what;
        EXPECT_EQ(int(gSeen.size()), changes) << c.what << ": one Click per move";
    }
}

TEST_F(FormsLists, TypeAheadStartsAfreshAfterAPause) {
    Set(C(kFiles), "Path", root + "/many");
    SetFocus(C(kFiles));
    Key('a');
    Key('1');
    EXPECT_EQ(Str(kFiles, "FileName"), "a10.msg");
    Key('b');  // "a1b" names nothing: the selection stays
    EXPECT_EQ(Str(kFiles, "FileName"), "a10.msg");
    qb::testing::manual_clock::Advance(1500);
    Key('b');
    EXPECT_EQ(Str(kFiles, "FileName"), "b00.msg");
}

TEST_F(FormsLists, ScrollBarShowsAndMovesTheView) {
    SetAppearance(13, 3);
    SetAppearance(14, 15);
    Set(C(kFiles), "Path", root + "/many");
    // Reads the bar from top to bottom as one string: an arrow, five track cells and an arrow.
    auto bar = [] {
        std::string out;
        for (int r = kFirstRow; r < kFirstRow + kRows; ++r) out += hl::Span(r, kFileBar, 1);
        return out;
    };
    EXPECT_EQ(bar(), "↑█░░░░↓");
    EXPECT_EQ(hl::At(kFirstRow, kFileBar).bg, 3) << "in the scroll-bar colours";
    EXPECT_EQ(hl::At(kFirstRow + 2, kFileBar).fg, 15);
    EXPECT_EQ(hl::Span(kFirstRow, kFileCol, 7), "a00.msg");
    SetFocus(C(kFiles));
    Key(kKeyEnd);
    // With 30 files and 7 rows the last view starts at entry 30 - 7 = 23, which is b08, since the
    // b names start at 15.
    EXPECT_EQ(hl::Span(kFirstRow, kFileCol, 7), "b08.msg") << "the selection scrolled into view";
    EXPECT_EQ(hl::Span(kFirstRow + kRows - 1, kFileCol, 7), "b14.msg");
    EXPECT_EQ(bar(), "↑░░░░█↓");
    // Puts the selection and the view back on the first file, and the record is emptied after it,
    // so the clicks on the bar can be shown to leave both the selection and the events alone.
    Key(kKeyHome);
    gSeen.clear();
    Click(kFirstRow + kRows - 1, kFileBar);  // the down arrow
    EXPECT_EQ(hl::Span(kFirstRow, kFileCol, 7), "a01.msg");
    Click(kFirstRow, kFileBar);  // the up arrow
    EXPECT_EQ(hl::Span(kFirstRow, kFileCol, 7), "a00.msg");
    // The view moves by the same page of 6 as the keys, from a00 to a06. The thumb then leaves the
    // first track cell, so the next click, on that cell, counts as above it.
    Click(kFirstRow + 4, kFileBar);  // the track below the thumb: a page
    EXPECT_EQ(hl::Span(kFirstRow, kFileCol, 7), "a06.msg");
    Click(kFirstRow + 1, kFileBar);  // above it: a page back
    EXPECT_EQ(hl::Span(kFirstRow, kFileCol, 7), "a00.msg");
    EXPECT_EQ(ListIndex(C(kFiles)), 0) << "scrolling selects nothing";
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(FormsLists, ClickSelectsAndDoubleClickRaisesDblClick) {
    Set(C(kFiles), "Pattern", "*.MSG");
    DoEvents();
    gSeen.clear();
    Click(kFirstRow + 1, kFileCol + 2);
    EXPECT_EQ(NameOf(Focused()), "filList");
    EXPECT_EQ(Str(kFiles, "FileName"), "B.MSG");
    EXPECT_EQ(hl::At(kFirstRow + 1, kFileCol).bg, 0) << "the selection in the selection colours";
    Click(kFirstRow + 1, kFileCol + 2, true);
    Click(kFirstRow, kFileCol, true);
    // The double-click on B.MSG adds just DblClick, because that name is already selected. The one
    // on a.msg selects it first, so Click comes before DblClick.
    EXPECT_EQ(gSeen, (Names{"Click", "DblClick", "Click", "DblClick"}));
    EXPECT_EQ(Str(kFiles, "FileName"), "a.msg");
    gSeen.clear();
    Click(kFirstRow + 5, kFileCol);  // below the last name
    EXPECT_EQ(Str(kFiles, "FileName"), "a.msg");
    EXPECT_TRUE(gSeen.empty());
    // Without the focus the selection stays visible in a quieter colour.
    SetFocus(C(kButton));
    EXPECT_EQ(hl::At(kFirstRow, kFileCol).bg, 8);
    Key(kKeyEnter);
    EXPECT_EQ(gSeen, Names{"OK"});
}

TEST_F(FormsLists, EnterInTheFileListIsLeftToTheDefaultButton) {
    SetFocus(C(kFiles));
    Key(kKeyDown);
    gSeen.clear();
    // A file is selected here, yet Enter raises no DblClick for it: the key goes on to cmdOK, the
    // default button.
    Key(kKeyEnter);
    EXPECT_EQ(gSeen, Names{"OK"});
}

TEST_F(FormsLists, FileNameSelectsAFileByName) {
    Set(C(kFiles), "Pattern", "*.MSG");
    DoEvents();
    gSeen.clear();
    const struct {
        const char* name;
        // Positions among a.msg, B.MSG, d.Msg and kWeird. Case is ignored, so b.msg finds entry 1.
        // An unknown name raises no error and clears the selection left by the case before it.
        int expected;
    } cases[] = {{"B.MSG", 1}, {"b.msg", 1}, {"d.Msg", 2}, {"nothing.msg", -1}, {"", -1}};
    for (const auto& c : cases) {
        Set(C(kFiles), "FileName", c.name);
        EXPECT_EQ(ListIndex(C(kFiles)), c.expected) << c.name;
    }
    DoEvents();
    EXPECT_TRUE(gSeen.empty()) << "selecting in code raises no Click";
}

// The entries run from the drive's root down to the current directory, then its subdirectories.
// With a temporary directory of /tmp on the root drive they start with /, /tmp, top and root, so
// current is 3 and link is entry 4.
TEST_F(FormsLists, DirListShowsTheWayDownThenTheSubdirectories) {
    Names items = Items(kDirs);
    int current = ListIndex(C(kDirs));
    // The parent's entry is read at current - 1 below, so the test has to stop here if there is
    // none.
    ASSERT_GE(current, 1);
    EXPECT_EQ(items[size_t(current)], root);
    EXPECT_EQ(items[size_t(current - 1)], top);
    EXPECT_EQ(items[0].front(), '/') << "the drive's root comes first";
    for (int i = 1; i < current; ++i)
        EXPECT_EQ(items[size_t(i)].substr(0, items[size_t(i - 1)].size()), items[size_t(i - 1)]) << "each one below the last";
    EXPECT_EQ(Names(items.begin() + current + 1, items.end()),
              (Names{root + "/link", root + "/many", root + "/sub1", root + "/sub2"}))
        << "no dot directories, symbolic links to directories included";
    EXPECT_EQ(Str(kDirs, "Path"), root);
    // The parent and the current directory as high up as the rows allow,
    // indented one step a level and marked open; the subdirectories marked
    // closed.
    int first = RowOf(current - 1);
    ASSERT_GE(first, kFirstRow);
    std::string base = fs::path(top).filename().string();
    auto indent = [](int n) { return std::string(size_t(n), ' '); };
    // An entry is indented by its position on the way down, then has a marker and a blank. The
    // width is (current - 1) + 2 + the name's length, counted in screen cells, as the marker is a
    // single cell.
    EXPECT_EQ(hl::Span(first, kDirCol, current + 1 + int(base.size())), indent(current - 1) + "▼ " + base);
    EXPECT_EQ(hl::Span(first + 1, kDirCol, current + 6), indent(current) + "▼ root");
    EXPECT_EQ(hl::Span(first + 2, kDirCol, current + 7), indent(current + 1) + "► link");
    EXPECT_EQ(hl::Span(first + 5, kDirCol, current + 7), indent(current + 1) + "► sub2");
    EXPECT_EQ(hl::At(first + 1, kDirCol + current).bg, 8) << "the highlight on the current directory";
}

TEST_F(FormsLists, DirListMovesTheHighlightWithoutOpeningAndEnterOpens) {
    int current = ListIndex(C(kDirs));
    SetFocus(C(kDirs));
    Key(kKeyDown);
    EXPECT_EQ(ListItem(C(kDirs), ListIndex(C(kDirs))), root + "/link");
    // Type-ahead compares the last part of the path, not the whole path: 's' passes over many and
    // finds sub1.
    Key('s');
    EXPECT_EQ(ListItem(C(kDirs), ListIndex(C(kDirs))), root + "/sub1");
    EXPECT_EQ(Str(kDirs, "Path"), root) << "the highlight opens nothing";
    EXPECT_TRUE(gSeen.empty());
    // Unlike the file list, this list takes Enter for itself: gSeen gets Change and no OK from the
    // default button. Once open, sub1 is the last step of the way down, at current + 1, with its
    // own subdirectory after it.
    Key(kKeyEnter);
    EXPECT_EQ(Str(kDirs, "Path"), root + "/sub1");
    EXPECT_EQ(gSeen, Names{"Change"});
    EXPECT_EQ(ListIndex(C(kDirs)), current + 1);
    EXPECT_EQ(ListItem(C(kDirs), current + 2), root + "/sub1/deeper");
    Key(kKeyUp);
    Key(kKeyEnter);
    EXPECT_EQ(Str(kDirs, "Path"), root) << "the parent's entry opens the parent";
    Key(kKeyHome);
    EXPECT_EQ(ListIndex(C(kDirs)), 0);
    EXPECT_EQ(Str(kDirs, "Path"), root);
    EXPECT_EQ(gSeen, (Names{"Change", "Change"}));
}

TEST_F(FormsLists, DirListClickHighlightsAndDoubleClickOpens) {
    // The row is looked up once and used for both clicks. That works because the first click only
    // moves the highlight and does not read the list again.
    int row = RowOf(ListCount(C(kDirs)) - 1);  // sub2, the last one
    Click(row, kDirCol + 8);
    EXPECT_EQ(NameOf(Focused()), "dirList");
    EXPECT_EQ(ListItem(C(kDirs), ListIndex(C(kDirs))), root + "/sub2");
    EXPECT_EQ(Str(kDirs, "Path"), root);
    Click(row, kDirCol + 8, true);
    EXPECT_EQ(Str(kDirs, "Path"), root + "/sub2");
    EXPECT_EQ(gSeen, Names{"Change"});
}

TEST_F(FormsLists, OpeningADirectoryThatWentAwayGivesTheErrorsText) {
    SetFocus(C(kDirs));
    Key(kKeyEnd);
    ASSERT_EQ(ListItem(C(kDirs), ListIndex(C(kDirs))), root + "/sub2");
    // Removed behind the list's back: the entry is still shown and highlighted, and opening it is
    // what finds the directory gone. The box that follows is closed by the idle hook from SetUp.
    fs::remove(root + "/sub2");
    Key(kKeyEnter);
    ASSERT_EQ(hl::MessageBoxes().size(), 1u);
    EXPECT_EQ(hl::MessageBoxes()[0].text, "Path not found");
    EXPECT_EQ(hl::MessageBoxes()[0].title, "Lists");
    EXPECT_EQ(Str(kDirs, "Path"), root);
    EXPECT_EQ(Items(kDirs).back(), root + "/sub1") << "the list was read again";
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(FormsLists, AMissingPathRaises76AndChangesNothing) {
    // Copies taken before the failing calls, to show that a refused path leaves the old entries in
    // place as well as the old Path.
    Names files = Items(kFiles), dirs = Items(kDirs);
    for (int n : {kFiles, kDirs}) EXPECT_EQ(ErrorOf(n, "Path", root + "/nothing"), 76);
    EXPECT_EQ(ErrorOf(kDirs, "Path", root + "/a.msg"), 76) << "a file is no directory";
    EXPECT_EQ(Items(kFiles), files);
    EXPECT_EQ(Items(kDirs), dirs);
    EXPECT_EQ(Str(kFiles, "Path"), root);
    EXPECT_EQ(Str(kDirs, "Path"), root);
    // Relative paths and ".." count from the process's current directory
    // and are taken out of the path.
    Set(C(kDirs), "Path", root + "/sub1/../sub2/.");
    EXPECT_EQ(Str(kDirs, "Path"), root + "/sub2");
}

TEST_F(FormsLists, ListIndexAndItemsInCode) {
    int current = ListIndex(C(kDirs));
    // Three entries below the current directory, past link and many, is sub1.
    SetListIndex(C(kDirs), current + 3);
    EXPECT_EQ(Str(kDirs, "Path"), root) << "a highlight set in code opens nothing";
    // A directory list has no state without a highlight, so -1 is refused here, whereas the file
    // list below takes it to clear its selection.
    EXPECT_THROW(SetListIndex(C(kDirs), -1), Error);
    EXPECT_THROW(SetListIndex(C(kDirs), ListCount(C(kDirs))), Error);
    SetListIndex(C(kFiles), 2);
    EXPECT_EQ(Str(kFiles, "FileName"), "c.txt");
    SetListIndex(C(kFiles), -1);
    EXPECT_EQ(Str(kFiles, "FileName"), "");
    // The pattern *.* lists five files, entries 0 to 4, so 5 is the first index out of range.
    EXPECT_THROW(ListItem(C(kFiles), 5), Error);
    EXPECT_THROW(AddItem(C(kFiles), "x"), Error) << "a file list lists the disk, nothing else";
    EXPECT_THROW(Get(C(kDirs), "Pattern"), Error);
    EXPECT_THROW(Get(C(kButton), "Path"), Error);
    DoEvents();
    EXPECT_TRUE(gSeen.empty());
}

}  // namespace
}  // namespace qb::forms
