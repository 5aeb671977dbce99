// The About box: its text, the box sized to the text and centred on the
// screen with every line centred, the ways to close it, the picture area,
// and the About pane sharing the dialog window with the file chooser.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "support/transfer_fixture.h"
#include "ui/main_window.h"
#include "ui/dialog_window.h"
#include "ui/dialogs.h"
#include "ui/windows.h"

namespace qb::testing {
namespace {

namespace headless = forms::headless;
using namespace dialogwin;

// The expected texts spell out both bytes because the text functions are checked on them: a
// closing CR LF counts as the start of one more, empty row.
const std::string kCrLf = "\r\n";

// Thrown out of the idle handler so that a box nobody closes ends in a failed test, not in a hang.
// The message is what the test log shows.
struct Stuck : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A control's place and size.
struct Box {
    // The order top, left, height, width is the order of the braced values below, so {3, 10, 14,
    // 60} is a box at row 3, column 10, 14 rows high and 60 columns wide.
    int top, left, height, width;
    friend bool operator==(const Box&, const Box&) = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it to print both boxes when a
// comparison fails.
void PrintTo(const Box& b, std::ostream* os) {
    *os << "top " << b.top << " left " << b.left << " height " << b.height << " width " << b.width;
}

// ShowAbout, AboutClick and AboutBox return only once the box is closed, so a test queues its
// steps first and then makes the call. The idle handler runs the steps from inside that call.
class AboutBoxTest : public TransferFixture {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        ASSERT_TRUE(DialogWindowLoaded());
        // While the box is up: the next step, or else the test ends at once
        // instead of waiting for ever.
        headless::OnIdle([this] {
            // One step per idle call: the keys a step pushes are handled by the toolkit before the
            // next step looks at the screen.
            if (!steps.empty()) {
                std::function<void()> step = std::move(steps.front());
                // The step leaves the queue before it runs, so a step that throws or causes
                // another idle call is not run a second time.
                steps.pop_front();
                step();
            } else if (++stalls > 20) {
                // The 21st idle call with an empty queue throws. The first 20 leave time for a
                // pushed key to take effect; the count is not reset between several boxes of one
                // test.
                throw Stuck("the About box is still up and the script has ended");
            }
        });
    }
    void TearDown() override {
        // The handler holds a pointer to this fixture, so it goes first, before the window and the
        // base fixture are taken down.
        headless::OnIdle(nullptr);
        UnloadDialogWindow();
        TransferFixture::TearDown();
    }
    void Then(std::function<void()> step) { steps.push_back(std::move(step)); }
    static forms::Ctl Dlg(int number) { return forms::ByNumber(DialogWindow(), number); }
    // std::get throws when the property does not hold a 32-bit integer, so a wrong property name
    // or type fails the test and gives no false number.
    static int Num(int number, const char* property) { return std::get<int32_t>(forms::Get(Dlg(number), property)); }
    static Box Geometry(int number) {
        return {Num(number, "Top"), Num(number, "Left"), Num(number, "Height"), Num(number, "Width")};
    }

    std::deque<std::function<void()>> steps;
    int stalls = 0;
};

TEST_F(AboutBoxTest, TheTextIsFiveLinesEachEndingInCrLf) {
    std::string text = AboutText();
    EXPECT_EQ(text, "Quillbeam for DOS Version 1.04" + kCrLf + "for" + kCrLf +
                        "Korvex and Multi-line L.E.D. Display Board Systems" + kCrLf + "by" + kCrLf + kMakerNotice +
                        kCrLf);
    // Five line ends make six rows: the five texts and the empty one after the last CR LF.
    EXPECT_EQ(forms::TextHeight(text), 6) << "the closing CR LF adds an empty line";
    // The third line is the widest with 50 characters; the maker's notice has to fit in that width
    // too.
    EXPECT_EQ(forms::TextWidth(text), 50);
}

TEST_F(AboutBoxTest, TheBoxIsSizedToTheTextAndEveryLineCentred) {
    Then([] {
        // A failed ASSERT leaves only this lambda, before its closing Enter. The box then stays up
        // until the idle handler throws Stuck.
        ASSERT_TRUE(forms::IsShown(DialogWindow()));
        EXPECT_EQ(forms::Caption(Dlg(kWindow)), "About");
        // The width is 50 for the text, 4 on either side and 2 for the border: 60. Centred on 80
        // columns that gives a left edge of (80 - 60) / 2 = 10.
        EXPECT_EQ(Geometry(kWindow), (Box{3, 10, 14, 60}));
        EXPECT_EQ(Geometry(kPctAbout), (Box{0, 0, 12, 58}));
        EXPECT_EQ(Geometry(kLblAboutText), (Box{2, 4, 6, 50}));
        // The button is centred in the pane, (58 - 12) / 2 = 23, and starts one row below the
        // label, 2 + 6 + 1 = 9.
        EXPECT_EQ(Geometry(kCmdAboutOK), (Box{9, 23, 3, 12}));
        EXPECT_EQ(forms::Caption(Dlg(kCmdAboutOK)), "OK");
        EXPECT_FALSE(forms::Visible(Dlg(kPctFileOpen))) << "only the running dialog's pane";
        EXPECT_FALSE(forms::Visible(Dlg(kPctAboutPicture)));
        // The label's rows on the screen: row 3 + border + 2, from column 10 + border + 4.
        const int top = 6, left = 15;
        std::vector<std::string> lines = {"Quillbeam for DOS Version 1.04", "for",
                                          "Korvex and Multi-line L.E.D. Display Board Systems", "by", kMakerNotice, ""};
        for (int i = 0; i < 6; ++i) {
            const std::string& line = lines[size_t(i)];
            // An odd blank goes to the right: "for" has (50 - 3) / 2 = 23 blanks before it and 24
            // after it.
            int before = (50 - int(line.size())) / 2;
            std::string expected = std::string(size_t(before), ' ') + line + std::string(size_t(50 - before) - line.size(), ' ');
            EXPECT_EQ(headless::Span(top + i, left, 50), expected) << "line " << i + 1;
        }
        EXPECT_EQ(headless::Span(top + 1, left + 23, 3), "for") << "in the middle of the box";
        EXPECT_EQ(headless::Span(top + 3, left + 24, 2), "by");
        // Yellow on blue; the button on blue.
        EXPECT_EQ(headless::At(top, left + 10).fg, 14);
        // The first line has 30 characters and so 10 blanks before it; column left + 10 is its
        // first letter, a cell that shows the text colour as well.
        EXPECT_EQ(headless::At(top, left + 10).bg, 1);
        EXPECT_EQ(headless::At(4, 11).bg, 1) << "the pane";
        // The button's corner on the screen: row 3 + border 1 + 9 = 13, column 10 + border 1 + 23
        // = 34.
        EXPECT_EQ(headless::At(13, 34).bg, 1) << "the button";
        EXPECT_EQ(headless::Span(13, 34, 11).find("OK") != std::string::npos, true) << headless::Span(13, 34, 11);
        EXPECT_EQ(forms::NameOf(forms::Focused()), "cmdAboutOK");
        headless::PushKey(forms::kKeyEnter);
    });
    ShowAbout();
    EXPECT_FALSE(forms::IsShown(DialogWindow()));
    EXPECT_TRUE(DialogWindowLoaded()) << "closing only hides it";
}

TEST_F(AboutBoxTest, EnterEscAndAClickCloseItAndTheMainWindowIsAsBefore) {
    struct Case {
        const char* what;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"Enter", [] { headless::PushKey(forms::kKeyEnter); }},
        {"Esc", [] { headless::PushKey(forms::kKeyEscape); }},
        {"a click on OK", [] { headless::PushClick(13, 38); }},
        {"the control box", [] { headless::PushClick(3, 12); }},
    };
    auto mainRows = [] {
        std::string rows;
        for (int r = 5; r <= 21; ++r) rows += headless::Row(r) + "\n";  // below the caption clock
        return rows;
    };
    std::string before = mainRows();
    for (const Case& c : cases) {
        Then([] { ASSERT_TRUE(forms::IsShown(DialogWindow())); });
        Then(c.close);
        forms::EventArgs args;
        args.window = MainWindow();
        LoadedMainWindow()->AboutClick(args);
        EXPECT_FALSE(forms::IsShown(DialogWindow())) << c.what;
        EXPECT_TRUE(DialogWindowLoaded()) << c.what;
        EXPECT_TRUE(steps.empty()) << c.what;
        EXPECT_EQ(mainRows(), before) << c.what;
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(AboutBoxTest, TheBoxFollowsTheTextsWidthAndStaysCentred) {
    struct Case {
        int longest;
        int lines;  // each ending in CR LF
        Box window;
    };
    // The window is always 10 columns wider than the longest line, so 70 characters just fill the
    // 80 columns. Two lines make three text rows against six, which takes the height from 14 to
    // 11.
    const Case cases[] = {
        {50, 5, {3, 10, 14, 60}},
        {60, 5, {3, 5, 14, 70}},
        {70, 5, {3, 0, 14, 80}},
        {10, 5, {3, 30, 14, 20}},
        {30, 2, {5, 20, 11, 40}},
    };
    for (const Case& c : cases) {
        std::string text;
        // Only the last line has the full length, the others have three characters, so the width
        // must come from the longest line and not from the first.
        for (int i = 0; i < c.lines; ++i) text += std::string(size_t(i == c.lines - 1 ? c.longest : 3), 'x') + kCrLf;
        Box shown{};
        // Capturing by reference works because the step runs during the AboutBox call below, while
        // these locals are alive.
        Then([&] {
            shown = Geometry(kWindow);
            headless::PushKey(forms::kKeyEscape);
        });
        const int16_t fore = 14, back = 1, picture = 0;
        AboutBox(text, fore, back, picture);
        EXPECT_EQ(shown, c.window) << "longest line " << c.longest << ", " << c.lines << " lines";
    }
}

TEST_F(AboutBoxTest, PictureOneShowsThePictureAreaLeftOfTheText) {
    // Only the value 1 asks for the picture; 2 must give the same layout as 0.
    for (int16_t picture : {int16_t{0}, int16_t{1}, int16_t{2}}) {
        bool shown = false;
        Box label{}, pane{};
        Then([&] {
            shown = forms::Visible(Dlg(kPctAboutPicture));
            label = Geometry(kLblAboutText);
            pane = Geometry(kPctAbout);
            headless::PushKey(forms::kKeyEnter);
        });
        const int16_t fore = 0, back = 7;
        AboutBox(AboutText(), fore, back, picture);
        EXPECT_EQ(shown, picture == 1) << picture;
        if (picture == 1) {
            EXPECT_EQ(Geometry(kPctAboutPicture), (Box{2, 4, 8, 15}));
            EXPECT_GE(label.left, 4 + 15) << "the text right of the picture";
            // The margin right of the label is 4 columns, as without a picture, where 4 + 50 + 4 =
            // 58.
            EXPECT_EQ(pane.width, label.left + label.width + 4);
            // The picture's 8 rows are more than the 6 of the text and set the height: 8 + 6 = 14
            // instead of 6 + 6 = 12.
            EXPECT_EQ(pane.height, 8 + 6);
        } else {
            EXPECT_EQ(label, (Box{2, 4, 6, 50})) << picture;
            EXPECT_EQ(pane, (Box{0, 0, 12, 58})) << picture;
        }
    }
}

TEST_F(AboutBoxTest, TheChooserAndTheAboutBoxShareTheWindowOnePaneAtATime) {
    Then([] { headless::PushKey(forms::kKeyEnter); });
    ShowAbout();
    Then([] {
        EXPECT_TRUE(forms::Visible(Dlg(kPctFileOpen)));
        EXPECT_FALSE(forms::Visible(Dlg(kPctAbout)));
        EXPECT_EQ(Geometry(kWindow), (Box{1, 14, 19, 52}));
        EXPECT_EQ(forms::Caption(Dlg(kWindow)), "Open Message File");
        EXPECT_EQ(headless::At(2, 30).bg, 7) << "the chooser's own colours again";
        headless::PushKey(forms::kKeyEscape);
    });
    ChooseMessageFile(app);
    Then([] {
        EXPECT_FALSE(forms::Visible(Dlg(kPctFileOpen)));
        EXPECT_TRUE(forms::Visible(Dlg(kPctAbout)));
        EXPECT_EQ(Geometry(kWindow), (Box{3, 10, 14, 60}));
        headless::PushKey(forms::kKeyEscape);
    });
    ShowAbout();
    EXPECT_TRUE(steps.empty());
}

}  // namespace
}  // namespace qb::testing
