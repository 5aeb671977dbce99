#include "core/message_transfer.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/board_protocol.h"
#include "core/error_traps.h"
#include "core/message_lines.h"
#include "core/run.h"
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

// Thrown by a step whose error the trap sends to the closing steps.
struct GoToClosingSteps {};

// Why the line loop ended.
enum class LoopEnd { EndOfFile, FileCut, UserAbort, OperatorAbort, Unconvertible };

// The sendable line in hand, as the view hears of it.
struct CurrentLine {
    int64_t fileLine = 0;
    std::string id;
    int attempts = 0;
    int questions = 0;
};

// How the attempts of one sendable line ended.
enum class LineOutcome {
    Taken,          // its echo came (a broadcast line: its pause passed)
    GivenUp,        // the operator's Ignore
    StoppedInHand,  // Stop came and its last attempt failed: still to be sent
    OperatorAbort,  // the operator's Abort: the transfer ends
};

// The reason a transfer of a file cut while it was sent ends not completed.
ErrorNotice FileCutNotice(const files::InputFile& file, int64_t fileLength) {
    const int64_t read = file.Position() - 1;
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

// One transfer of one request: its result, and the run it reports to (the
// record's channels, flags and board id line, the view, the loop it waits
// on, the report).
class MessageTransfer {
public:
    MessageTransfer(ProgramRun& run, serial::ComPort port, const TransferRequest& request)
        : port_(std::move(port)),
          run_(run),
          app_(run.app),
          observer_(run.view()),
          questions_(run.view()),
          loop_(run.loop()),
          request_(request) {}

    TransferResult Send();

private:
    // Runs one step under TransferErrorTrap: after error 57 the transfer goes
    // on with the next step; every other error goes to the closing steps, and
    // is the error that ended the transfer.
    template <class Step>
    void TrappedStep(Step&& step) {
        try {
            step();
        } catch (const GoToClosingSteps&) {
            throw;
        } catch (...) {
            CaughtError e = CurrentError();
            if (TransferErrorTrap(run_, e.number, e.reason) == Resume::ClosingSteps) {
                if (!result_.error) result_.error = run_.lastNotice;
                throw GoToClosingSteps{};
            }
        }
    }

    LineEvent Event(const CurrentLine& line) const {
        return LineEvent{line.fileLine, line.id, app_.BoardIdLine, line.attempts, line.questions, &result_.counters};
    }

    void GiveUp(const CurrentLine& line) {
        result_.givenUp.push_back(GivenUpLine{line.fileLine, line.id, line.attempts});
        observer_.LineGivenUp(Event(line));
    }

    // A line in hand when an error or a stop at once ends the transfer did
    // not arrive either.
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

    LineOutcome AttemptLoop(const std::string& text, CurrentLine& line);
    bool StopConfirmedAfterLine();
    bool AtFileEnd();
    LoopEnd FileEnd();
    LoopEnd RunLineLoop(int64_t fileLength);
    bool MessageFileAtEnd();
    TransferStart StartOf(int64_t fileLength) const;
    void CloseChannels();
    // The message file, once open; reading one that is not open is error 52,
    // as it is on a channel.
    files::InputFile& File() {
        if (!file_) throw Error(kErrBadFileNameOrNumber);
        return *file_;
    }
    // The result as it stands goes to the run, which reports it at its end.
    void Publish() { run_.lastTransfer = result_; }

    serial::ComPort port_;  // the open port, closed with the transfer
    ProgramRun& run_;
    AppState& app_;
    TransferObserver& observer_;   // told what happens
    OperatorQuestions& questions_;  // asked what to do
    events::Loop& loop_;            // waited on
    const TransferRequest& request_;
    std::optional<files::InputFile> file_;
    TransferResult result_;
};

// The attempt loop of one sendable line, from its next attempt on.
LineOutcome MessageTransfer::AttemptLoop(const std::string& text, CurrentLine& line) {
    TransferCounters& c = result_.counters;
    for (;;) {
        Flag taken = kFalse;
        line.attempts += 1;
        if (line.attempts == 2) result_.retriedLines += 1;  // however the line ends
        result_.mostAttempts = std::max(result_.mostAttempts, line.attempts);
        TrappedStep(
            [&] { taken = SendLineAndWait(app_, port_, loop_, text, app_.BoardIdLine, request_.broadcastPause); });
        if (taken != kFalse) return LineOutcome::Taken;
        c.LineRetries += 1;
        c.TotalRetries += 1;
        if (c.PeakRetries < c.LineRetries) c.PeakRetries = c.LineRetries;
        TrappedStep([&] { observer_.AttemptFailed(Event(line)); });
        if (c.LineRetries > 5) {
            FailureAnswer answer = FailureAnswer::Abort;
            line.questions += 1;
            TrappedStep([&] { answer = questions_.AskAfterFailures(Event(line)); });
            if (answer == FailureAnswer::Abort) {
                GiveUp(line);
                result_.stopped = true;
                return LineOutcome::OperatorAbort;
            }
            c.LineRetries = 0;
            if (answer == FailureAnswer::Ignore) {
                GiveUp(line);
                return LineOutcome::GivenUp;
            }
        }
        TrappedStep([&] { loop_.ServePending(); });
        // The line is not given up yet: "User abort!" decides (Cancel sends it again).
        if (app_.AbortRequested != kFalse) return LineOutcome::StoppedInHand;
    }
}

// The line-loop steps after each line: serve events, then act on Stop.
// True when the operator confirms that the transfer ends.
bool MessageTransfer::StopConfirmedAfterLine() {
    TrappedStep([&] { loop_.ServePending(); });
    if (app_.AbortRequested == kFalse) return false;
    bool confirmed = true;
    TrappedStep([&] { confirmed = questions_.ConfirmStop(); });
    if (confirmed) {
        result_.stopped = true;
        return true;
    }
    app_.AbortRequested = kFalse;
    return false;
}

bool MessageTransfer::AtFileEnd() {
    bool atEnd = true;
    TrappedStep([&] { atEnd = File().AtEnd(); });
    return atEnd;
}

// How the file ended: at its length, or short of it (cut while being sent).
LoopEnd MessageTransfer::FileEnd() {
    bool cut = false;
    TrappedStep([&] { cut = File().EndedShort(); });
    return cut ? LoopEnd::FileCut : LoopEnd::EndOfFile;
}

LoopEnd MessageTransfer::RunLineLoop(int64_t fileLength) {
    const std::string& file = request_.file;
    TransferCounters& c = result_.counters;
    const bool utf8 = request_.encoding == TextEncoding::Utf8;
    std::string text, scratch;
    int64_t& fileLine = result_.linesRead;  // lines of the file read so far
    for (;;) {
        // Lines that cannot be sent are skimmed in bulk; for them the loop
        // only serves events and looks at Stop and the end of the file.
        // UTF-8 text is sendable or not once converted: it is read line by line.
        int64_t skimmed = 0;
        if (!utf8) TrappedStep([&] { skimmed = File().SkipLinesNotStarting(kSendableLine); });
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
                whole = File().ReadLine(text);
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
                LineForBoards(text, request_.encoding, static_cast<std::size_t>(app_.TxBufferSize), scratch);
        });
        // The piece of a line that a shrinking file cut is never sent.
        if (!whole) return LoopEnd::FileCut;
        if (!converted) {
            result_.error = UnconvertibleNotice(request_.file, fileLine, text);
            NoteEndingError(run_.report, *result_.error);
            return LoopEnd::Unconvertible;
        }
        TrappedStep([&] { filePosition = File().Position(); });
        if (IsSendableLine(text)) {
            app_.BoardIdLine.assign(text, 0, 6);
            app_.BoardIdLine += kCrLf;
            text += kCrLf;
            CurrentLine line{fileLine, text.substr(3, 2)};
            c.LineCount += 1;
            c.LineRetries = 0;
            TrappedStep([&] { observer_.LineBegins(Event(line)); });
            for (;;) {
                LineOutcome outcome = WithLineInHand(line, [&] { return AttemptLoop(text, line); });
                if (outcome == LineOutcome::OperatorAbort) return LoopEnd::OperatorAbort;
                const bool acknowledged = outcome == LineOutcome::Taken;
                if (acknowledged) {
                    result_.acknowledged += 1;
                    if (line.attempts == 1) result_.acknowledgedAtFirst += 1;
                }
                TrappedStep([&] {
                    observer_.LineEnds(Event(line), acknowledged, static_cast<float>(fileLength),
                                   static_cast<float>(filePosition));
                });
                if (outcome != LineOutcome::StoppedInHand) break;
                // Stop cut the line short: OK in "User abort!" gives it up and
                // ends the transfer; Cancel sends it again, as its next attempt.
                if (WithLineInHand(line, [&] { return StopConfirmedAfterLine(); })) {
                    GiveUp(line);
                    return LoopEnd::UserAbort;
                }
            }
        }
        if (StopConfirmedAfterLine()) return LoopEnd::UserAbort;
        if (AtFileEnd()) return FileEnd();
    }
}

bool MessageTransfer::MessageFileAtEnd() {
    try {
        return file_ && file_->AtEnd();
    } catch (...) {
        return false;
    }
}

TransferStart MessageTransfer::StartOf(int64_t fileLength) const {
    TransferStart start;
    start.file = request_.file;
    start.port = app_.PortName;
    start.device = app_.Devices.NameFor(app_.PortName);
    start.speed = app_.SpeedText;
    start.agreed = port_.Description();
    start.broadcastPause = request_.broadcastPause;
    start.fileLength = fileLength;
    start.lineEnds = result_.lineEnds;
    start.encoding = request_.encoding;
    return start;
}

// Closing step 3: the message file and the port.
void MessageTransfer::CloseChannels() {
    file_.reset();
    port_.Close();
}

TransferResult MessageTransfer::Send() {
    TransferCounters& c = result_.counters;
    bool showCompletion = true;
    bool endedShort = false;  // the file was cut, or a line no longer converted: not all was sent
    try {
        // Start steps.
        TrappedStep([&] { file_.emplace(request_.file); });
        app_.AbortRequested = kFalse;
        c = TransferCounters{};
        int64_t fileLength = 0;
        TrappedStep([&] { fileLength = File().Length(); });
        // The reading of its line ends, from the first block.
        result_.lineEnds = LineEndsName(files::LineEnds::CrLf);
        try {
            result_.lineEnds = LineEndsName(File().Reading());
        } catch (const Error&) {
            // the first read reports a file that cannot be read, in the line loop
        }
        // UTF-8 text the boards cannot be given refuses the whole file before
        // anything is sent, the clock line included.
        if (request_.encoding == TextEncoding::Utf8 && !request_.encodingChecked) {
            std::optional<std::string> refusal;
            TrappedStep([&] { refusal = EncodingRefusal(request_.file, request_.file); });
            if (refusal) {
                result_.refused = true;
                result_.error = ErrorNotice{0, "", *refusal, "", ""};
                NoteEndingError(run_.report, *result_.error);
                TrappedStep([&] { observer_.ShowMessage(*refusal, ""); });
                throw GoToClosingSteps{};
            }
        }
        TrappedStep([&] {
            TransferStart start = StartOf(fileLength);
            run_.report.agreed = start.agreed;
            observer_.TransferBegins(start, c);
        });
        app_.SendingFlag = kTrue;
        TrappedStep([&] { observer_.EnterSendingState(); });
        TrappedStep([&] {
            std::string clockLine = "<T" + TimestampText() + ">";
            clockLine += kCrLf;
            SendText(app_, port_, loop_, clockLine);
        });
        TrappedStep([&] { DelayMs(loop_, 500); });

        LoopEnd end = RunLineLoop(fileLength);
        if (end == LoopEnd::OperatorAbort) showCompletion = false;
        // A line that no longer converts ends the transfer as a cut file does:
        // not completed, and the result says why (the line loop noted it).
        if (end == LoopEnd::Unconvertible) endedShort = true;
        if (end == LoopEnd::FileCut) {
            // Not an error a trap shows: the transfer ends as not completed, and says why in its result.
            endedShort = true;
            result_.error = FileCutNotice(File(), fileLength);
            NoteEndingError(run_.report, *result_.error);
        }
    } catch (const GoToClosingSteps&) {
        showCompletion = false;
    } catch (const StopNow&) {
        // Stopped at once: the run ends from here (StopAtOnce). What is
        // still queued is dropped, so that the port closes without waiting.
        try {
            port_.DiscardOutput();
        } catch (...) {
            // a port that has gone needs no discarding
        }
        result_.stopped = true;
        result_.linesSkipped = result_.linesRead - c.LineCount;
        Publish();
        run_.report.transfer = result_;
        throw;
    } catch (const EndProgram&) {
        // The program ends mid-transfer (the window closed, a signal): the
        // run reports the counters as they stand.
        Publish();
        throw;
    }

    // Closing steps.
    // A transfer that an error or the operator's Abort ended is never complete,
    // nor one that gave a line up, however that came about.
    // So is one of a file that was cut while it was sent, though its end was reached.
    result_.completed = showCompletion && !endedShort && c.PeakRetries < 1 && c.TotalRetries < 1 &&
                        result_.givenUp.empty() && MessageFileAtEnd();
    try {
        if (showCompletion && app_.CommandLineMode == kFalse) {
            try {
                TrappedStep([&] {
                    observer_.ShowMessage(result_.completed ? "File transfer completed" : "File transfer not completed",
                                      "");
                });
            } catch (const GoToClosingSteps&) {
            }
        }
        try {
            app_.SendingFlag = kFalse;
            TrappedStep([&] { observer_.EnterIdleState(); });
        } catch (const GoToClosingSteps&) {
        }
    } catch (const EndProgram&) {
        Publish();
        throw;
    }
    result_.linesSkipped = result_.linesRead - c.LineCount;
    CloseChannels();
    Publish();
    run_.report.transfer = result_;
    return result_;
}

}  // namespace

TransferRequest RequestFromAppState(const AppState& app) {
    return TransferRequest{app.MessageFilePath, app.BroadcastDelay, app.MessageEncoding};
}

bool TransferCompleted(const ProgramRun& run) { return run.lastTransfer.completed; }

TransferResult SendMessageFile(ProgramRun& run, serial::ComPort port, const TransferRequest& request) {
    run.lastTransfer = TransferResult{};
    return MessageTransfer(run, std::move(port), request).Send();
}

}  // namespace qb
