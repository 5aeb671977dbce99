// Drive list: the drives it lists, the drive that holds a path, Change for
// what the user picks and nothing for what code sets; and the path rules
// the chooser's lists share (absolute paths, the drive of a path).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/forms.h"
#include "platform/forms/chooser.h"
#include "platform/forms/headless.h"
#include "support/headless_window.h"

namespace qb::forms {
namespace {

namespace hl = headless;

// The expected values are built from the current directory at run time, so the test holds wherever
// it is started. Paths such as /a/b need not exist, because the parts are resolved as text:
// /a/b/../c loses b and gives /a/c, and ".." at the root stays at the root.
TEST(ChooserPaths, AbsolutePathsAreTakenApartLexically) {
    std::string cwd = detail::CurrentDirectory();
    std::string parent = cwd.substr(0, cwd.rfind('/'));
    // A current directory directly below the root, such as /x, leaves an empty string before its
    // last slash, and its parent is the root.
    if (parent.empty()) parent = "/";
    const struct {
        const char* path;
        std::string expected;
    } cases[] = {
        {"/", "/"},
        {"/a/b", "/a/b"},
        {"/a//b/./c/", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"/..", "/"},
        {"/a/../../..", "/"},
        {"", cwd},
        {".", cwd},
        {"..", parent},
        {"x/y", cwd == "/" ? "/x/y" : cwd + "/x/y"},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::AbsolutePath(c.path), c.expected) << c.path;
}

TEST(ChooserPaths, TheDriveOfAPathIsTheLongestMountPointAboveIt) {
    // Handed in as a fixed list, so the result does not hang on the machine's own mounts.
    // /media/usb/inner/b lies below /, /media/usb and /media/usb/inner, and the longest of them
    // wins.
    const std::vector<std::string> drives = {"/", "/home", "/media/usb", "/media/usb/inner"};
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/", "/"},
        {"/etc/x", "/"},
        {"/home", "/home"},
        {"/home/user/msgs", "/home"},
        {"/homework", "/"},  // a prefix of the name is not a parent
        {"/media", "/"},
        {"/media/usb/a", "/media/usb"},
        {"/media/usb/inner/b", "/media/usb/inner"},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::DriveOf(c.path, drives), c.expected) << c.path;
    EXPECT_EQ(detail::DriveOf("/home/x", {}), "/") << "the root always holds it";
    EXPECT_EQ(detail::BaseName("/a/bc"), "bc");
    EXPECT_EQ(detail::BaseName("/"), "/");
}

// The values are positions in kDef, so both have to keep the same order: the bindings and C() pick
// controls by them.
enum : int { kWin, kDrives, kOther };

constexpr ControlDef kDef[] = {
    {.name = "frmDrives", .kind = Kind::Window, .top = 2, .left = 10, .height = 12, .width = 40,
     .backColor = 7, .foreColor = 0, .caption = "Drives", .controlBox = false},
    {.name = "drvList", .kind = Kind::DriveList, .tabStop = true, .top = 1, .left = 2, .height = 1, .width = 16,
     .tabIndex = 0},
    {.name = "cmdOther", .kind = Kind::CommandButton, .tabStop = true, .top = 8, .left = 2, .height = 1,
     .width = 8, .tabIndex = 1, .caption = "Other"},
};

// Global because the handlers in the constexpr binding table are lambdas without captures and
// cannot reach the fixture.
int gChanges = 0;
constexpr Binding kBindings[] = {{kDrives, Event::Change, [](EventArgs&) { ++gChanges; }}};

// The closed box is screen row 4, columns 13 to 28 (the arrow at 28).
constexpr int kBoxRow = 4, kBoxCol = 13;

class FormsDrives : public qb::testing::HeadlessWindowTest {
protected:
    void SetUp() override {
        HeadlessWindowTest::SetUp();
        Open(WindowDef{kDef, kBindings});
        // Runs whatever events opening the window has raised before the count is set to 0, so a
        // test counts just its own changes.
        DoEvents();
        gChanges = 0;
        drives = files::Drives();
    }
    std::string Drive() { return std::get<std::string>(Get(C(kDrives), "Drive")); }
    std::vector<std::string> drives;
};

TEST_F(FormsDrives, ListsTheDrivesAndStartsOnTheCurrentDirectorysDrive) {
    ASSERT_FALSE(drives.empty());
    ASSERT_EQ(ListCount(C(kDrives)), int(drives.size()));
    for (int i = 0; i < int(drives.size()); ++i) EXPECT_EQ(ListItem(C(kDrives), i), drives[size_t(i)]);
    EXPECT_EQ(ListItem(C(kDrives), 0), "/");
    EXPECT_EQ(Drive(), detail::DriveOf(detail::CurrentDirectory(), drives));
    EXPECT_EQ(Text(C(kDrives)), Drive());
    // The box is 16 columns wide and the arrow takes the last one, so a longer drive name is
    // compared up to its 15th character.
    std::string shown = Drive().substr(0, 15);
    EXPECT_EQ(hl::Span(kBoxRow, kBoxCol, int(shown.size())), shown);
    EXPECT_EQ(hl::Span(kBoxRow, kBoxCol + 15, 1), "↓");
}

TEST_F(FormsDrives, SettingDriveTakesTheDriveThatHoldsThePath) {
    for (const std::string& d : drives) {
        // Asks with a path below the drive, which need not exist: for /home it sets /home/below/it
        // and expects /home back. The root goes in as it is.
        Set(C(kDrives), "Drive", d == "/" ? std::string("/") : d + "/below/it");
        EXPECT_EQ(Drive(), d);
    }
    Set(C(kDrives), "Drive", "/");
    EXPECT_EQ(ListIndex(C(kDrives)), 0);
    DoEvents();
    EXPECT_EQ(gChanges, 0) << "code changes raise no Change";
    EXPECT_THROW(Get(C(kOther), "Drive"), Error);
    EXPECT_THROW(AddItem(C(kDrives), "/x"), Error);
}

TEST_F(FormsDrives, PickingADriveRaisesChange) {
    if (drives.size() < 2) GTEST_SKIP() << "one drive only";
    Set(C(kDrives), "Drive", "/");
    SetFocus(C(kDrives));
    // With the list closed, an arrow key picks the neighbouring drive at once, so each press
    // raises its own Change.
    Key(kKeyDown);
    EXPECT_EQ(Drive(), drives[1]);
    EXPECT_EQ(gChanges, 1);
    Key(kKeyUp);
    EXPECT_EQ(Drive(), "/");
    EXPECT_EQ(gChanges, 2);
    // The dropped list: Esc closes it without a change, Enter picks.
    Key(kKeyF1 + 3);
    EXPECT_EQ(hl::Span(kBoxRow + 2, kBoxCol, 1), "/");  // under the list's frame
    Key(kKeyDown);
    Key(kKeyEscape);
    EXPECT_EQ(Drive(), "/");
    EXPECT_EQ(gChanges, 2);
    Key(kKeyDown, kAltMask);
    Key(kKeyDown);
    Key(kKeyEnter);
    EXPECT_EQ(Drive(), drives[1]);
    EXPECT_EQ(gChanges, 3);
    // With the mouse: the box opens the list, an entry picks it.
    hl::PushClick(kBoxRow, kBoxCol + 2);
    // Both clicks are queued before DoEvents runs. This one can hit the first entry only because
    // the click before it has dropped the list, whose frame takes the row between.
    hl::PushClick(kBoxRow + 2, kBoxCol + 2);
    DoEvents();
    EXPECT_EQ(Drive(), "/");
    EXPECT_EQ(gChanges, 4);
}

}  // namespace
}  // namespace qb::forms
