// One run of the program, from argv to its end: the record of what it was
// asked to do and where it stands, the report it writes at the end, and the
// view that shows it. app/ makes it; everything below gets it, or the part
// it needs, as an argument. Nothing else in the program holds run state.
#pragma once

#include <string>

#include "core/app_state.h"
#include "core/silent_view.h"
#include "core/transfer_types.h"
#include "core/view.h"
#include "platform/common/event_loop.h"

namespace qb {

// Where the report goes at the end besides the front end, set once from the
// command line.
struct ReportOutputs {
    bool json = false;        // --json: the report on standard output
    std::string metricsFile;  // --metrics=FILE, once known to be replaceable; empty for none
};

class ProgramRun {
public:
    ProgramRun() = default;
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    AppState app;                // the shared record, under the names the program has always used
    RunReport report;            // what the run reports at its end
    ReportOutputs outputs;
    TransferResult lastTransfer; // the last transfer's result (empty before the first)
    ErrorNotice lastNotice;      // the last box an error trap showed

    // The view of the run; until one is set, a view that shows nothing and
    // takes the first answer of every question.
    View& view() const { return *view_; }
    void SetView(View* view) { view_ = view != nullptr ? view : &silent_; }

    // The loop the run waits on: the transfer's answer wait, drain,
    // broadcast pause and DelayMs, with its front end's sources in it. Until
    // another is set (the window's: the toolkit's loop), a loop of the run's
    // own, where the text front end adds its stop signals and whose waits
    // otherwise only sleep.
    events::Loop& loop() const { return *loop_; }
    void SetLoop(events::Loop* loop) { loop_ = loop != nullptr ? loop : &ownLoop_; }

private:
    SilentView silent_;
    View* view_ = &silent_;
    events::Loop ownLoop_;
    events::Loop* loop_ = &ownLoop_;
};

}  // namespace qb
