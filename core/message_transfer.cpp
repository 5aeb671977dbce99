#include "core/message_transfer.h"

#include <cmath>
#include <string_view>

#include "core/app_state.h"
#include "core/board_protocol.h"
#include "core/error_traps.h"
#include "core/serial_link.h"
#include "platform/files.h"
#include "platform/forms.h"
#include "platform/serial.h"
#include "ui/windows.h"

namespace qb {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr unsigned char kShadeBlock = 177;

TransferCounters gCounters;
bool gCompleted = false;

// Thrown by a step whose error the trap sends to the closing steps.
struct GoToClosingSteps {};

// Runs one step under TransferErrorTrap: after error 57 the transfer goes on
// with the next step; every other error goes to the closing steps.
template <class Step>
void TrappedStep(Step&& step) {
    try {
        step();
    } catch (const GoToClosingSteps&) {
        throw;
    } catch (...) {
        if (TransferErrorTrap(CurrentErrorNumber()) == Resume::ClosingSteps) throw GoToClosingSteps{};
    }
}

// The controls written after every line, found by name once per transfer
// rather than on every line.
struct StatusControls {
    forms::Ctl lineNo, boardId, retryNeed, maxRetry, picture;
    int pictureWidth = 0;
};
StatusControls gStatus;

void FindStatusControls() {
    gStatus.lineNo = MainControl("LineNo");
    gStatus.boardId = MainControl("BoardID");
    gStatus.retryNeed = MainControl("RetryNeed");
    gStatus.maxRetry = MainControl("MaxRetry");
    gStatus.picture = MainControl("Picture1");
    gStatus.pictureWidth = std::get<int32_t>(forms::Get(gStatus.picture, "Width"));
}

void SetCounterCaption(forms::Ctl label, int32_t value) { forms::SetCaption(label, CounterText(value)); }

// What the sending state disables and the idle state enables again.
constexpr const char* kIdleOnly[] = {"ExitCMDBt", "ComPortCombo", "SpeedCombo", "MNUFile", "MNUExit"};

// The window's sending state, and back to idle.
void EnterSendingState() {
    app.SendingFlag = kTrue;
    forms::SetCaption(MainControl("GoCMDBt"), "S&top");
    forms::SetEnabled(MainControl("GoCMDBt"), true);
    forms::SetCaption(MainControl("MNUSend"), "&Stop");
    for (const char* name : kIdleOnly) forms::SetEnabled(MainControl(name), false);
}

void EnterIdleState() {
    app.SendingFlag = kFalse;
    forms::SetCaption(MainControl("GoCMDBt"), "&Go");
    forms::SetCaption(MainControl("MNUSend"), "&Send");
    for (const char* name : kIdleOnly) forms::SetEnabled(MainControl(name), true);
    forms::SetFocus(MainControl("ExitCMDBt"));
}

// Why the line loop ended.
enum class LoopEnd { EndOfFile, UserAbort, OperatorAbort };

// The attempt loop of one sendable line. Returns false when the operator
// answered Abort.
bool SendWithRetries(const std::string& line) {
    TransferCounters& c = gCounters;
    for (;;) {
        Flag acknowledged = kFalse;
        TrappedStep([&] { acknowledged = SendLineAndWait(line); });
        if (acknowledged != kFalse) return true;
        c.LineRetries += 1;
        c.TotalRetries += 1;
        SetCounterCaption(gStatus.retryNeed, c.TotalRetries);
        if (c.PeakRetries < c.LineRetries) {
            c.PeakRetries = c.LineRetries;
            SetCounterCaption(gStatus.maxRetry, c.PeakRetries);
        }
        if (c.LineRetries > 5) {
            int answer = 0;
            TrappedStep([&] {
                answer = forms::MessageBox("NO RESPONES FORM LED DISPLAY", forms::kMbAbortRetryIgnore,
                                           "Error !");
            });
            if (answer == forms::kIdAbort) return false;
            c.LineRetries = 0;
            if (answer == forms::kIdIgnore) return true;
        }
        TrappedStep([] { forms::DoEvents(); });
        if (app.AbortRequested != kFalse) return true;
    }
}

// The line-loop steps after each line: serve events, then act on Stop.
// True when the operator confirms that the transfer ends.
bool StopConfirmedAfterLine() {
    TrappedStep([] { forms::DoEvents(); });
    if (app.AbortRequested == kFalse) return false;
    int answer = forms::kIdOk;
    TrappedStep([&] { answer = forms::MessageBox("User abort!", forms::kMbOkCancel, ""); });
    if (answer == forms::kIdOk) return true;
    app.AbortRequested = kFalse;
    return false;
}

bool AtFileEnd() {
    bool atEnd = true;
    TrappedStep([&] { atEnd = files::AtEnd(app.MessageChannel); });
    return atEnd;
}

LoopEnd RunLineLoop(int64_t fileLength) {
    TransferCounters& c = gCounters;
    std::string line;
    for (;;) {
        // Lines that cannot be sent are skimmed in bulk; for them the loop
        // only serves events and looks at Stop and the end of the file.
        int64_t skimmed = 0;
        TrappedStep([&] { skimmed = files::SkipUnsendableLines(app.MessageChannel); });
        if (skimmed > 0) {
            if (StopConfirmedAfterLine()) return LoopEnd::UserAbort;
            if (AtFileEnd()) return LoopEnd::EndOfFile;
            continue;
        }
        int64_t filePosition = 0;
        line.clear();  // a read that fails leaves no line behind
        TrappedStep([&] {
            files::ReadLine(app.MessageChannel, line);
            if (line.size() > static_cast<std::size_t>(app.TxBufferSize)) line.resize(app.TxBufferSize);
        });
        TrappedStep([&] { filePosition = files::Position(app.MessageChannel); });
        if (IsSendableLine(line)) {
            app.BoardIdLine.assign(line, 0, 6);
            app.BoardIdLine += kCrLf;
            line += kCrLf;
            TrappedStep([&] {
                SetCounterCaption(gStatus.lineNo, c.LineCount);
                forms::SetCaption(gStatus.boardId, app.BoardIdLine);
            });
            c.LineCount += 1;
            c.LineRetries = 0;
            TrappedStep([&] {
                SetCounterCaption(gStatus.retryNeed, c.TotalRetries);
                SetCounterCaption(gStatus.maxRetry, c.PeakRetries);
            });
            if (!SendWithRetries(line)) return LoopEnd::OperatorAbort;
            TrappedStep([&] {
                SetCounterCaption(gStatus.lineNo, c.LineCount);
                DrawProgress(static_cast<float>(fileLength), static_cast<float>(filePosition));
            });
        }
        if (StopConfirmedAfterLine()) return LoopEnd::UserAbort;
        if (AtFileEnd()) return LoopEnd::EndOfFile;
    }
}

bool MessageFileAtEnd() {
    try {
        return files::IsOpen(app.MessageChannel) && files::AtEnd(app.MessageChannel);
    } catch (...) {
        return false;
    }
}

}  // namespace

std::string CounterText(int32_t value) {
    std::string digits = std::to_string(value);
    return value < 0 ? digits : " " + digits;
}

int ProgressBlocks(float fileLength, float filePosition, int width) {
    float fraction = 1.0f - (fileLength - filePosition) / fileLength;
    float blocks = std::floor(static_cast<float>(width) * fraction);
    if (!(blocks > 0.0f)) return 0;
    // The bar never needs more than one row past the picture's width.
    return blocks > static_cast<float>(width + 1) ? width + 1 : static_cast<int>(blocks);
}

void DrawProgress(float fileLength, float filePosition) {
    if (gStatus.picture.window != MainWindow()) FindStatusControls();
    forms::Ctl picture = gStatus.picture;
    forms::SetCurrentXY(picture, 0, 0);
    int count = ProgressBlocks(fileLength, filePosition, gStatus.pictureWidth);
    forms::PicturePrint(picture, std::string(static_cast<std::size_t>(count), static_cast<char>(kShadeBlock)));
}

bool TransferCompleted() { return gCompleted; }
const TransferCounters& LastTransferCounters() { return gCounters; }

void SendMessageFile() {
    TransferCounters& c = gCounters;
    gCompleted = false;
    bool showCompletion = true;
    try {
        // Start steps.
        TrappedStep([] { files::OpenInput(app.MessageFilePath, app.MessageChannel); });
        app.AbortRequested = kFalse;
        c = TransferCounters{};
        int64_t fileLength = 0;
        TrappedStep([&] { fileLength = files::Length(app.MessageChannel); });
        TrappedStep([&] {
            FindStatusControls();
            forms::PictureClear(gStatus.picture);
            SetCounterCaption(gStatus.lineNo, c.LineCount);
            SetCounterCaption(gStatus.maxRetry, c.PeakRetries);
            SetCounterCaption(gStatus.retryNeed, c.TotalRetries);
        });
        TrappedStep([] { EnterSendingState(); });
        TrappedStep([] {
            std::string clockLine = "<T" + TimestampText() + ">";
            clockLine += kCrLf;
            SendText(clockLine);
        });
        TrappedStep([] { DelayMs(500); });

        LoopEnd end = RunLineLoop(fileLength);
        if (end == LoopEnd::OperatorAbort) showCompletion = false;
    } catch (const GoToClosingSteps&) {
        showCompletion = false;
    }

    // Closing steps.
    // A transfer that an error or the operator's Abort ended is never complete.
    gCompleted = showCompletion && c.PeakRetries < 1 && c.TotalRetries < 1 && MessageFileAtEnd();
    if (showCompletion && app.CommandLineMode == kFalse) {
        try {
            TrappedStep([] {
                forms::MessageBox(gCompleted ? "File transfer completed" : "File transfer not completed",
                                  forms::kMbOk, "");
            });
        } catch (const GoToClosingSteps&) {
        }
    }
    try {
        TrappedStep([] { EnterIdleState(); });
    } catch (const GoToClosingSteps&) {
    }
    try {
        files::Close(app.MessageChannel);
        serial::ComCloseAll();
    } catch (...) {
        // Closing releases what it can; a port that has gone away is already released.
    }
}

}  // namespace qb
