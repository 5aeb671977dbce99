// A loaded main window on the headless toolkit, the manual clock and the
// fake port, with scripted answers to the message boxes that come up.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/run.h"
#include "platform/forms.h"
#include "platform/forms/headless.h"
#include "support/fake_port.h"

namespace qb::testing {

struct Answer {
    std::string text;  // the box expected ("" accepts any)
    int key;           // the key that answers it
};

class TransferFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes `bytes` to a message file in a fresh directory and makes it the
    // file to send.
    std::string UseMessageFile(const std::string& bytes);

    // Opens the port and runs the transfer, as the Go button does.
    void RunTransfer();

    // Message boxes shown so far: "title|text".
    std::vector<std::string> Boxes() const;

    std::string Caption(const char* control) const;
    bool IsEnabled(const char* control) const;

    // Answers for the message boxes, in order; a box with no answer left is
    // closed with Enter.
    std::deque<Answer> answers;
    std::vector<std::string> unexpected;  // boxes whose text did not match

    ProgramRun run;
    AppState& app = run.app;
    std::unique_ptr<View> windowView;  // the run's window view
    FakeLine* fake = nullptr;
    std::string dir;
};

}  // namespace qb::testing
