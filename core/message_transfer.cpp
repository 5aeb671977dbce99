#include "core/message_transfer.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/app_state.h"
#include "core/board_protocol.h"
#include "core/error_traps.h"
#include "core/message_lines.h"
#include "core/run_report.h"
#include "core/serial_link.h"
#include "core/view.h"
#include "platform/common/cp437.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/serial.h"

namespace qb {
namespace {

constexpr std::string_view kCrLf = "\r\n";

TransferResult gResult;

// Thrown by a step whose error the trap sends to the closing steps.
struct GoToClosingSteps {};

// Runs one step under TransferErrorTrap: after error 57 the transfer goes on
// with the next step; every other error goes to the closing steps, and is the
// error that ended the transfer.
template <class Step>
void TrappedStep(Step&& step) {
    try {
        step();
    } catch (const GoToClosingSteps&) {
        throw;
    } catch (const StopNow&) {
        throw;
    } catch (...) {
        CaughtError e = CurrentError();
        if (TransferErrorTrap(e.number, e.reason) == Resume::ClosingSteps) {
            if (!gResult.error) gResult.error = LastTrapNotice();
            throw GoToClosingSteps{};
        }
    }
}

// Why the line loop ended.
enum class LoopEnd { EndOfFile, FileCut, UserAbort, OperatorAbort, Unconvertible };

// The sendable line in hand, as the view hears of it.
struct CurrentLine {
    int64_t fileLine = 0;
    std::string id;
    int attempts = 0;
    int questions = 0;

    LineEvent Event() const { return LineEvent{fileLine, id, attempts, questions, &gResult.counters}; }
};

void GiveUp(const CurrentLine& line) {
    gResult.givenUp.push_back(GivenUpLine{line.fileLine, line.id, line.attempts});
    CurrentView().LineGivenUp(line.Event());
}

// How the attempts of one sendable line ended.
enum class LineOutcome {
    Taken,          // its echo came (a broadcast line: its pause passed)
    GivenUp,        // the operator's Ignore
    StoppedInHand,  // Stop came and its last attempt failed: still to be sent
    OperatorAbort,  // the operator's Abort: the transfer ends
};

// The attempt loop of one sendable line, from its next attempt on.
LineOutcome AttemptLoop(const std::string& text, CurrentLine& line, float broadcastPause) {
    TransferCounters& c = gResult.counters;
    for (;;) {
        Flag taken = kFalse;
        line.attempts += 1;
        if (line.attempts == 2) gResult.retriedLines += 1;  // however the line ends
        gResult.mostAttempts = std::max(gResult.mostAttempts, line.attempts);
        TrappedStep([&] { taken = SendLineAndWait(text, broadcastPause); });
        if (taken != kFalse) return LineOutcome::Taken;
        c.LineRetries += 1;
        c.TotalRetries += 1;
        if (c.PeakRetries < c.LineRetries) c.PeakRetries = c.LineRetries;
        TrappedStep([&] { CurrentView().AttemptFailed(line.Event()); });
        if (c.LineRetries > 5) {
            FailureAnswer answer = FailureAnswer::Abort;
            line.questions += 1;
            TrappedStep([&] { answer = CurrentView().AskAfterFailures(line.Event()); });
            if (answer == FailureAnswer::Abort) {
                GiveUp(line);
                gResult.stopped = true;
                return LineOutcome::OperatorAbort;
            }
            c.LineRetries = 0;
            if (answer == FailureAnswer::Ignore) {
                GiveUp(line);
                return LineOutcome::GivenUp;
            }
        }
        TrappedStep([] { CurrentView().ServeEvents(); });
        // The line is not given up yet: "User abort!" decides (Cancel sends it again).
        if (app.AbortRequested != kFalse) return LineOutcome::StoppedInHand;
    }
}

// The line-loop steps after each line: serve events, then act on Stop.
// True when the operator confirms that the transfer ends.
bool StopConfirmedAfterLine() {
    TrappedStep([] { CurrentView().ServeEvents(); });
    if (app.AbortRequested == kFalse) return false;
    bool confirmed = true;
    TrappedStep([&] { confirmed = CurrentView().ConfirmStop(); });
    if (confirmed) {
        gResult.stopped = true;
        return true;
    }
    app.AbortRequested = kFalse;
    return false;
}

// A line in hand when an error or a stop at once ends the transfer did not
// arrive either.
template <class Step>
auto WithLineInHand(CurrentLine& line, Step&& step) {
    try {
        return step();
    } catch (const GoToClosingSteps&) {
        GiveUp(line);
        throw;
    } catch (const StopNow&) {
        GiveUp(line);
        throw;
    }
}

bool AtFileEnd() {
    bool atEnd = true;
    TrappedStep([&] { atEnd = files::AtEnd(app.MessageChannel); });
    return atEnd;
}

// How the file ended: at its length, or short of it (cut while being sent).
LoopEnd FileEnd() {
    bool cut = false;
    TrappedStep([&] { cut = files::EndedShort(app.MessageChannel); });
    return cut ? LoopEnd::FileCut : LoopEnd::EndOfFile;
}

// The reason a transfer of a file cut while it was sent ends not completed.
ErrorNotice FileCutNotice(int64_t fileLength) {
    int64_t read = 0;
    try {
        read = files::Position(app.MessageChannel) - 1;
    } catch (...) {
        // the notice goes without the count
    }
    std::string text = "the message file became shorter while it was sent: it ended after " +
                       std::to_string(read) + " of the " + std::to_string(fileLength) +
                       " bytes it had when opened; nothing past that point was sent";
    return ErrorNotice{0, "", text, "", ""};
}

// A line that no longer converts (the file changed after it was checked):
// where, as the refusal says it.
ErrorNotice UnconvertibleNotice(const std::string& file, int64_t fileLine, const std::string& line) {
    cp437::Utf8Problem p;
    std::string where = file + ":" + std::to_string(fileLine);
    if (cp437::FindUtf8Problem(line, 0, 1, p))
        where += ":" + std::to_string(p.column) + ": " + cp437::Describe(p);
    return ErrorNotice{0, "", where + "; the message file changed while it was sent", "", ""};
}

LoopEnd RunLineLoop(const TransferRequest& request, int64_t fileLength) {
    const std::string& file = request.file;
    TransferCounters& c = gResult.counters;
    const float broadcastPause = request.broadcastPause;
    const bool utf8 = request.encoding == TextEncoding::Utf8;
    std::string text, scratch;
    int64_t& fileLine = gResult.linesRead;  // lines of the file read so far
    for (;;) {
        // Lines that cannot be sent are skimmed in bulk; for them the loop
        // only serves events and looks at Stop and the end of the file.
        // UTF-8 text is sendable or not once converted: it is read line by line.
        int64_t skimmed = 0;
        if (!utf8)
            TrappedStep([&] { skimmed = files::SkipLinesNotStarting(app.MessageChannel, kSendableLine); });
        if (skimmed > 0) {
            fileLine += skimmed;
            if (StopConfirmedAfterLine()) return LoopEnd::UserAbort;
            if (AtFileEnd()) return FileEnd();
            continue;
        }
        int64_t filePosition = 0;
        bool whole = true;
        text.clear();  // a read that fails leaves no line behind
        bool converted = true;
        TrappedStep([&] {
            try {
                whole = files::ReadLine(app.MessageChannel, text);
            } catch (const Error& e) {
                // Only the first read can find no line: the end is tested after each one.
                if (e.number() != kErrInputPastEndOfFile || !e.detail().empty()) throw;
                throw Error(e.number(),
                            file + (fileLength == 0 ? ": the message file is empty"
                                                    : ": the message file has no text before its end mark"));
            }
            if (!whole) return;
            ++fileLine;
            converted =
                LineForBoards(text, request.encoding, static_cast<std::size_t>(app.TxBufferSize), scratch);
        });
        // The piece of a line that a shrinking file cut is never sent.
        if (!whole) return LoopEnd::FileCut;
        if (!converted) {
            gResult.error = UnconvertibleNotice(request.file, fileLine, text);
            NoteEndingError(*gResult.error);
            return LoopEnd::Unconvertible;
        }
        TrappedStep([&] { filePosition = files::Position(app.MessageChannel); });
        if (IsSendableLine(text)) {
            app.BoardIdLine.assign(text, 0, 6);
            app.BoardIdLine += kCrLf;
            text += kCrLf;
            CurrentLine line{fileLine, text.substr(3, 2)};
            c.LineCount += 1;
            c.LineRetries = 0;
            TrappedStep([&] { CurrentView().LineBegins(line.Event()); });
            for (;;) {
                LineOutcome outcome =
                    WithLineInHand(line, [&] { return AttemptLoop(text, line, broadcastPause); });
                if (outcome == LineOutcome::OperatorAbort) return LoopEnd::OperatorAbort;
                const bool acknowledged = outcome == LineOutcome::Taken;
                if (acknowledged) {
                    gResult.acknowledged += 1;
                    if (line.attempts == 1) gResult.acknowledgedAtFirst += 1;
                }
                TrappedStep([&] {
                    CurrentView().LineEnds(line.Event(), acknowledged, static_cast<float>(fileLength),
                                           static_cast<float>(filePosition));
                });
                if (outcome != LineOutcome::StoppedInHand) break;
                // Stop cut the line short: OK in "User abort!" gives it up and
                // ends the transfer; Cancel sends it again, as its next attempt.
                if (WithLineInHand(line, [] { return StopConfirmedAfterLine(); })) {
                    GiveUp(line);
                    return LoopEnd::UserAbort;
                }
            }
        }
        if (StopConfirmedAfterLine()) return LoopEnd::UserAbort;
        if (AtFileEnd()) return FileEnd();
    }
}

bool MessageFileAtEnd() {
    try {
        return files::IsOpen(app.MessageChannel) && files::AtEnd(app.MessageChannel);
    } catch (...) {
        return false;
    }
}

TransferStart StartOf(const TransferRequest& request, int64_t fileLength) {
    TransferStart start;
    start.file = request.file;
    start.port = app.PortName;
    try {
        start.device = serial::DevicePathFor(app.PortName);
    } catch (...) {
        // a port name the service does not know has no device to name
    }
    start.speed = app.SpeedText;
    start.agreed = serial::ComDescription(app.ComChannel);
    start.broadcastPause = request.broadcastPause;
    start.fileLength = fileLength;
    start.lineEnds = gResult.lineEnds;
    start.encoding = request.encoding;
    return start;
}

// Closing step 3: the message file and every port.
void CloseChannels() {
    try {
        files::Close(app.MessageChannel);
        serial::ComCloseAll();
    } catch (...) {
        // Closing releases what it can; a port that has gone away is already released.
    }
}

}  // namespace

TransferRequest RequestFromAppState() {
    return TransferRequest{app.MessageFilePath, app.BroadcastDelay, app.MessageEncoding};
}

const TransferResult& LastTransferResult() { return gResult; }
bool TransferCompleted() { return gResult.completed; }

TransferResult SendMessageFile(const TransferRequest& request) {
    gResult = TransferResult{};
    TransferCounters& c = gResult.counters;
    bool showCompletion = true;
    bool endedShort = false;  // the file was cut, or a line no longer converted: not all was sent
    try {
        // Start steps.
        TrappedStep([&] { files::OpenInput(request.file, app.MessageChannel); });
        app.AbortRequested = kFalse;
        c = TransferCounters{};
        int64_t fileLength = 0;
        TrappedStep([&] { fileLength = files::Length(app.MessageChannel); });
        // The reading of its line ends, from the first block.
        gResult.lineEnds = LineEndsName(files::LineEnds::CrLf);
        try {
            gResult.lineEnds = LineEndsName(files::LineEndsOf(app.MessageChannel));
        } catch (const Error&) {
            // the first read reports a file that cannot be read, in the line loop
        }
        // UTF-8 text the boards cannot be given refuses the whole file before
        // anything is sent, the clock line included.
        if (request.encoding == TextEncoding::Utf8 && !request.encodingChecked) {
            std::optional<std::string> refusal;
            TrappedStep([&] { refusal = EncodingRefusal(request.file, request.file, kLookAheadChannel); });
            if (refusal) {
                gResult.refused = true;
                gResult.error = ErrorNotice{0, "", *refusal, "", ""};
                NoteEndingError(*gResult.error);
                TrappedStep([&] { CurrentView().ShowMessage(*refusal, ""); });
                throw GoToClosingSteps{};
            }
        }
        TrappedStep([&] {
            TransferStart start = StartOf(request, fileLength);
            Report().agreed = start.agreed;
            CurrentView().TransferBegins(start, c);
        });
        app.SendingFlag = kTrue;
        TrappedStep([] { CurrentView().EnterSendingState(); });
        TrappedStep([] {
            std::string clockLine = "<T" + TimestampText() + ">";
            clockLine += kCrLf;
            SendText(clockLine);
        });
        TrappedStep([] { DelayMs(500); });

        LoopEnd end = RunLineLoop(request, fileLength);
        if (end == LoopEnd::OperatorAbort) showCompletion = false;
        // A line that no longer converts ends the transfer as a cut file does:
        // not completed, and the result says why (the line loop noted it).
        if (end == LoopEnd::Unconvertible) endedShort = true;
        if (end == LoopEnd::FileCut) {
            // Not an error a trap shows: the transfer ends as not completed, and says why in its result.
            endedShort = true;
            gResult.error = FileCutNotice(fileLength);
            NoteEndingError(*gResult.error);
        }
    } catch (const GoToClosingSteps&) {
        showCompletion = false;
    } catch (const StopNow&) {
        // Stopped at once: the run ends from here (StopAtOnce).
        gResult.stopped = true;
        gResult.linesSkipped = gResult.linesRead - c.LineCount;
        Report().transfer = gResult;
        throw;
    }

    // Closing steps.
    // A transfer that an error or the operator's Abort ended is never complete,
    // nor one that gave a line up, however that came about.
    // So is one of a file that was cut while it was sent, though its end was reached.
    gResult.completed = showCompletion && !endedShort && c.PeakRetries < 1 && c.TotalRetries < 1 &&
                        gResult.givenUp.empty() && MessageFileAtEnd();
    if (showCompletion && app.CommandLineMode == kFalse) {
        try {
            TrappedStep([] {
                CurrentView().ShowMessage(gResult.completed ? "File transfer completed" : "File transfer not completed",
                                          "");
            });
        } catch (const GoToClosingSteps&) {
        }
    }
    try {
        app.SendingFlag = kFalse;
        TrappedStep([] { CurrentView().EnterIdleState(); });
    } catch (const GoToClosingSteps&) {
    }
    gResult.linesSkipped = gResult.linesRead - c.LineCount;
    CloseChannels();
    Report().transfer = gResult;
    return gResult;
}

}  // namespace qb
