#include "core/error_traps.h"

#include <exception>
#include <new>

#include "core/exit_program.h"
#include "platform/errors.h"
#include "platform/forms.h"

namespace qb {
namespace {

constexpr const char* kFatalText = "An unexpected FATAL error has occurred.";
constexpr const char* kDeviceIoText = "Device I/O error";

std::string UnavailableText() { return app.PortName + " is unavailable on this computer."; }

void ShowTrapMessage(const std::string& text, int number) {
    forms::MessageBox(text, forms::kMbOk, ErrorTitle(number));
}

}  // namespace

std::string ErrorTitle(int number) { return "Error #" + std::to_string(number); }

int CurrentErrorNumber() {
    try {
        throw;
    } catch (const Error& e) {
        return e.number();
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    } catch (...) {
        return 51;  // internal error
    }
}

void StartupErrorTrap(int number) {
    switch (number) {
    case 24: ShowTrapMessage(UnavailableText(), number); break;
    case 57: ShowTrapMessage(kDeviceIoText, number); return;
    case 52: ShowTrapMessage("Bad file name", number); break;
    case 53: ShowTrapMessage("File not find", number); break;
    case 54: ShowTrapMessage("File already open", number); break;
    default: ShowTrapMessage(kFatalText, number); break;
    }
    ExitProgram(-1);
}

Flag PortOpenErrorTrap(int number) {
    switch (number) {
    case 24:
    case 68: ShowTrapMessage(UnavailableText(), number); return kFalse;
    case 57: ShowTrapMessage(kDeviceIoText, number); return kFalse;
    default: ShowTrapMessage(kFatalText, number); return kTrue;
    }
}

Resume TransferErrorTrap(int number) {
    switch (number) {
    case 24: ShowTrapMessage(UnavailableText(), number); return Resume::ClosingSteps;
    case 57: ShowTrapMessage(kDeviceIoText, number); return Resume::NextStep;
    case 52: ShowTrapMessage("Bad file name", number); return Resume::ClosingSteps;
    default: ShowTrapMessage(kFatalText, number); return Resume::ClosingSteps;
    }
}

}  // namespace qb
