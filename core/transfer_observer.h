// What the transfer reports as it goes: a front end observes it and shows
// it its own way (the main window's boxes and counters, plain lines).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/transfer_types.h"

namespace qb {

// One sendable line as the transfer handles it.
struct LineEvent {
    int64_t fileLine = 0;       // its line number in the message file, from 1
    std::string_view id;        // the two board id characters ("01", "00")
    std::string_view idLine;    // the id line its board echoes: "<ID01>" and CR LF
    int attempts = 0;           // attempts made on it so far
    int questions = 0;          // times the operator has been asked about it, this one included
    const TransferCounters* counters = nullptr;  // after the step that raised the event
};

class TransferObserver {
public:
    virtual ~TransferObserver() = default;

    // A message box with an OK button.
    virtual void ShowMessage(std::string_view text, std::string_view title) = 0;
    // An error trap's box: title "Error #n", the trap's text; the notice also
    // carries the standard text and what the system said.
    virtual void ShowError(const ErrorNotice& error) = 0;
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
};

}  // namespace qb
