// The interface between the transfer core and whatever shows the run.
//
// The core says what happens (TransferObserver: the sending and idle states,
// a line begun, an attempt failed, a line given up, an error) and asks what
// it must ask (OperatorQuestions: the operator's answers); the front end
// decides how that looks: the main window (ui/), or plain time-stamped lines
// on standard error (text/). A View is both, and also runs the front end's
// own start-up and end. The view does no waiting: the transfer waits on the
// run's event loop, where each front end has added its own sources (the
// window's input and timers, the text front end's stop signals).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/operator_questions.h"
#include "core/transfer_observer.h"
#include "core/transfer_types.h"
#include "platform/common/ports_and_speeds.h"

namespace qb {

// Thrown by a front end's source from a wait on the run's loop when the run
// must end at once (a second stop signal). The error traps let it pass; the transfer closes the
// port without waiting for queued output and the run ends with status 1.
struct StopNow {};

// A front end: what the transfer reports and asks, and besides that the
// run's start-up, its waits and its end.
class View : public TransferObserver, public OperatorQuestions {
public:
    ~View() override = default;

    // ---- start-up -------------------------------------------------------------
    // A front end without a window keeps these as they are: nothing to
    // load or show, and the selections the window's load step makes.

    // The front end's own start-up, steps 5 to 8 of the sequence: for the
    // window the dialog window, the colours, the splash screen and the main
    // window loaded hidden, each step under the start-up error trap. False
    // when the dialogs cannot be had (the view has said so): the run ends at
    // once with status 0.
    virtual bool StartScreen() { return true; }
    // The port and speed the front end shows once started (LoadDefaults
    // reads them; the window's load step selects COM1 and 2400).
    virtual std::string ShownPort() { return std::string(ports::kNames[ports::kDefaultName]); }
    virtual std::string ShownSpeed() { return std::string(ports::kSpeedTexts[ports::kDefaultSpeed]); }
    // The switches chose this port and speed: show them (the window selects
    // them in its boxes).
    virtual void ShowPortAndSpeed(const std::string&, const std::string&) {}
    // The command line's file name (the window's FileNameLabel).
    virtual void ShowFileName(const std::string&) {}
    // Command-line mode: the window shows the transfer.
    virtual void ShowMainWindow() {}
    // Something on the command line that the run does not use as typed
    // (an ignored switch, an option after the file name). Plain lines say
    // it at once; the window says it on standard error once it has given
    // the screen back.
    virtual void NoteWarning(const std::string&) {}

    // ---- the interactive mode (only the window has one) ---------------------

    // The start pause, which a key ends at once.
    virtual void StartPause(int64_t) {}
    // Shows the main window with the focus on the port box.
    virtual void ShowForInteraction() {}
    // Serves the user until no window is loaded.
    virtual void RunEventLoop() {}

    // ---- the end ---------------------------------------------------------------

    // The run ends with this report: give back the screen (the window), or
    // write the summary (plain lines).
    virtual void Finish(const RunReport& report) = 0;
    // The signal the program is to end by once the run has ended and its
    // report is written (the window closed by SIGTERM, a plain run ended by
    // SIGQUIT); 0 for an ordinary exit.
    virtual int EndingSignal() const { return 0; }
};

}  // namespace qb
