// Windows as data: loading, showing, reading the screen back.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"

namespace qb::forms {
namespace {

namespace hl = headless;

constexpr ControlDef kSmall[] = {
    {.name = "frmSmall", .kind = Kind::Window, .top = 2, .left = 10, .height = 8, .width = 30,
     .backColor = 7, .foreColor = 0, .caption = "Small", .borderStyle = 1},
    {.name = "Hello", .kind = Kind::Label, .top = 0, .left = 1, .height = 1, .width = 10, .caption = "Hello"},
};

TEST(FormsWindow, LoadShowReadBack) {
    clock::UseManual();
    StartHeadless();
    Window w = LoadWindow(WindowDef{kSmall, {}});
    EXPECT_TRUE(IsLoaded(w));
    EXPECT_FALSE(IsShown(w));
    Show(w);
    EXPECT_EQ(hl::Span(2, 10, 30), "┌[■]─────── Small ───────────┐");
    EXPECT_EQ(hl::Span(3, 10, 30), "│ Hello                      │");
    EXPECT_EQ(hl::Span(9, 10, 30), "└────────────────────────────┘");
    Shutdown();
    clock::UseReal();
}

}  // namespace
}  // namespace qb::forms
