// Windows owned by objects: handlers bound to member functions run on the
// object of their own window, the toolkit keeps the object while the window
// is loaded and while one of its handlers runs, and lets it go at unload.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "support/headless_window.h"

namespace qb::forms {
namespace {

enum : int { kWin, kButton };

constexpr ControlDef kDef[] = {
    {.name = "frmF", .kind = Kind::Window, .top = 0, .left = 0, .height = 6, .width = 20, .caption = "F"},
    {.name = "Press", .kind = Kind::CommandButton, .tabStop = true, .top = 1, .left = 1, .height = 2,
     .width = 8, .caption = "Press", .isDefault = true},
};

// Counts its own clicks; may unload its window from the click and say
// whether it was still there afterwards.
class Counting final : public Form {
public:
    explicit Counting(bool* destroyed = nullptr) : destroyed_(destroyed) {
        bindings_ = {Bind<&Counting::Click>(*this, kButton, Event::Click)};
    }
    ~Counting() override {
        if (destroyed_ != nullptr) *destroyed_ = true;
    }
    static Counting& Load(bool* destroyed = nullptr, bool unloadOnClick = false) {
        auto form = std::make_shared<Counting>(destroyed);
        form->unloadOnClick_ = unloadOnClick;
        Counting& self = *form;
        self.window = LoadWindow(WindowDef{kDef, self.bindings_}, std::move(form));
        return self;
    }
    void Click(EventArgs& args) {
        windows.push_back(args.window);
        if (!unloadOnClick_) return;
        Unload(args.window);
        aliveAfterUnload = destroyed_ == nullptr || !*destroyed_;
    }

    Window window = -1;
    std::vector<Window> windows;  // the window of each click
    bool aliveAfterUnload = false;

private:
    std::array<Binding, 1> bindings_;
    bool* destroyed_;
    bool unloadOnClick_ = false;
};

class FormsForm : public qb::testing::HeadlessToolkitTest {
protected:
    static void Press(Window w) {
        Show(w);
        headless::PushKey(kKeyEnter);
        DoEvents();
    }
};

TEST_F(FormsForm, TwoWindowsOfOneDefinitionEachRunTheirOwnObject) {
    Counting& first = Counting::Load();
    Counting& second = Counting::Load();
    ASSERT_NE(first.window, second.window);
    Press(second.window);
    Press(first.window);
    Press(second.window);
    EXPECT_EQ(first.windows, (std::vector<Window>{first.window}));
    EXPECT_EQ(second.windows, (std::vector<Window>{second.window, second.window}));
    EXPECT_EQ(FormOf(first.window), &first);
    EXPECT_EQ(FormOf(second.window), &second);
}

TEST_F(FormsForm, TheObjectOutlivesItsOwnHandlerThatUnloadsItsWindowThenGoes) {
    bool destroyed = false;
    Counting& form = Counting::Load(&destroyed, true);
    Window w = form.window;
    Press(w);
    EXPECT_FALSE(IsLoaded(w));
    EXPECT_TRUE(destroyed) << "unloading lets the object go once its handler has returned";
    EXPECT_EQ(FormOf(w), nullptr);
}

TEST_F(FormsForm, UnloadAndShutdownLetTheObjectGo) {
    bool unloaded = false, shutDown = false;
    Window w = Counting::Load(&unloaded).window;
    Counting::Load(&shutDown);
    EXPECT_TRUE(Unload(w));
    EXPECT_TRUE(unloaded);
    EXPECT_FALSE(shutDown);
    Shutdown();
    EXPECT_TRUE(shutDown);
    StartHeadless();
}

TEST_F(FormsForm, AWindowIsFoundByTheNameOfItsWindowEntry) {
    EXPECT_EQ(FindWindow("frmF"), -1);
    Window plain = LoadWindow(WindowDef{kDef, {}});
    Window owned = Counting::Load().window;
    EXPECT_EQ(FindWindow("frmF"), plain) << "the first loaded one";
    EXPECT_EQ(FindWindow("Press"), -1) << "a control is not a window";
    EXPECT_EQ(FormOf(plain), nullptr) << "loaded without an object";
    EXPECT_EQ(FormOf(-1), nullptr);
    Unload(plain);
    EXPECT_EQ(FindWindow("frmF"), owned);
}

}  // namespace
}  // namespace qb::forms
