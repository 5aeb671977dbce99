// The one interface between the transfer core and whatever shows the run.
//
// The core says what happens (the sending and idle states, a line begun, an
// attempt failed, a line given up, an error) and asks what it must ask (the
// operator's answers); the front end decides how that looks: the main window
// (ui/), or plain time-stamped lines on standard error (text/). Every wait
// that serves window events goes through the view too, so a front end without
// a window serves its own events (stop signals) there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/transfer_types.h"
#include "platform/common/ports_and_speeds.h"

namespace qb {

// Thrown by a view from one of its waits when the run must end at once (a
// second stop signal). The error traps let it pass; the transfer closes the
// port without waiting for queued output and the run ends with status 1.
struct StopNow {};

// The answer to "NO RESPONES FORM LED DISPLAY" after six failures in a row.
enum class FailureAnswer { Abort, Retry, Ignore };

// One sendable line as the transfer handles it.
struct LineEvent {
    int64_t fileLine = 0;       // its line number in the message file, from 1
    std::string_view id;        // the two board id characters ("01", "00")
    std::string_view idLine;    // the id line its board echoes: "<ID01>" and CR LF
    int attempts = 0;           // attempts made on it so far
    int questions = 0;          // times the operator has been asked about it, this one included
    const TransferCounters* counters = nullptr;  // after the step that raised the event
};

class View {
public:
    virtual ~View() = default;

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

    // ---- messages and questions ----------------------------------------------

    // A message box with an OK button.
    virtual void ShowMessage(std::string_view text, std::string_view title) = 0;
    // An error trap's box: title "Error #n", the trap's text; the notice also
    // carries the standard text and what the system said.
    virtual void ShowError(const ErrorNotice& error) = 0;
    virtual FailureAnswer AskAfterFailures(const LineEvent& line) = 0;
    // "User abort!": true for OK (the transfer ends), false for Cancel.
    virtual bool ConfirmStop() = 0;

    // ---- the transfer ----------------------------------------------------------

    // The file is open and the counters are cleared: clear the progress bar
    // and show the counters.
    virtual void TransferBegins(const TransferStart& start, const TransferCounters& counters) = 0;
    // The transfer has set SendingFlag; the window shows Stop and disables
    // what may not be used while it runs, and the idle state undoes that.
    virtual void EnterSendingState() = 0;
    virtual void EnterIdleState() = 0;
    // A sendable line is about to be sent; its counters are counted in.
    virtual void LineBegins(const LineEvent& line) = 0;
    virtual void AttemptFailed(const LineEvent& line) = 0;
    // The line did not arrive: the operator gave it up, or Stop came after a
    // failed attempt, or the transfer ended on it.
    virtual void LineGivenUp(const LineEvent& line) = 0;
    // After a line's attempts: the line count and the progress bar.
    virtual void LineEnds(const LineEvent& line, bool acknowledged, float fileLength, float filePosition) = 0;

    // ---- waits -----------------------------------------------------------------

    // Serves every pending event without blocking.
    virtual void ServeEvents() = 0;
    // Serves events, sleeping until deadlineMs (qb::clock), until `fd` (when
    // >= 0) is readable, or until something was served.
    virtual void WaitServing(int64_t deadlineMs, int fd) = 0;
    // Waits ms milliseconds serving events (DelayMs).
    virtual void DelayServing(int ms) = 0;
    // Sleeps until deadlineMs without serving events (the broadcast pause);
    // false when the pause is cut short because the run is to end (a stop
    // signal), so the caller sleeps no longer.
    virtual bool PauseQuietly(int64_t deadlineMs) = 0;
    // Sleeps until the transmit queue of `channel` is empty or deadlineMs has
    // passed, serving no events; true when it is empty.
    virtual bool WaitTransmitted(int channel, int64_t deadlineMs) = 0;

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
