// The text front end: the command-line mode without a window, for runs with
// no usable terminal (cron, systemd, a pipe) or when asked for with --plain.
//
// It writes plain lines to standard error, each with the local date and time
// (under systemd's journal, its syslog priority instead), no colours or
// control bytes: the start, every failed attempt, every line given
// up, every error with its number, text and reason, and a closing summary.
// The questions are answered by policy, never by waiting; SIGINT, SIGTERM and
// SIGHUP act as Stop answered with OK, and a second one ends the run at once.
#pragma once

#include <cstdio>
#include <memory>

#include "core/app_state.h"
#include "core/view.h"
#include "platform/common/event_loop.h"

namespace qb::text {

enum class OnFailure { Ignore, Abort };

struct TextOptions {
    bool verbose = false;                    // a line per acknowledged line too
    OnFailure onFailure = OnFailure::Ignore; // after six failures in a row, once the rounds are used
    int rounds = 1;                          // rounds of six attempts a line gets before the policy applies
};

// A view writing to `out` (standard error in the program). It installs the
// stop-signal handlers when made and removes them in Finish; a stop signal
// sets the record's AbortRequested, as the window's Stop does.
// The view adds the stop signals to `loop` (the run's, which the transfer
// waits on) and takes them out again when it goes.
std::unique_ptr<View> MakeTextView(const TextOptions& options, std::FILE* out, AppState& app, events::Loop& loop);

}  // namespace qb::text
