// The forms toolkit started headless on the manual clock for one test, and
// with HeadlessWindowTest a window of the test's own: the set-up the
// toolkit's tests share. Whatever a
// test leaves behind (windows, an idle hook, the manual clock) is given back
// after it.
#pragma once

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "support/manual_clock.h"

namespace qb::testing {

class HeadlessToolkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        manual_clock::Install();
        forms::StartHeadless();
    }
    void TearDown() override {
        forms::headless::OnIdle(nullptr);
        forms::Shutdown();
        manual_clock::Uninstall();
    }
};

class HeadlessWindowTest : public HeadlessToolkitTest {
protected:
    // Loads the window (its Load event runs) and shows it; `w` is its handle.
    void Open(const forms::WindowDef& def) {
        w = forms::LoadWindow(def);
        forms::Show(w);
    }
    forms::Ctl C(int number) const { return forms::ByNumber(w, number); }
    // One key pressed, and the events it raises served.
    void Key(int code, int shift = 0) {
        forms::headless::PushKey(code, shift);
        forms::DoEvents();
    }

    forms::Window w = -1;
};

}  // namespace qb::testing
