// Numbered errors shared by every service.
//
// File channels, the serial port and the forms toolkit report failures as one
// exception type carrying an error number; the program's error traps catch it
// and choose their message by the number.
#pragma once

#include <stdexcept>
#include <string>

namespace qb {

// The error numbers in use, with their standard texts (see ErrorText).
enum ErrorNumber : int {
    kErrIllegalFunctionCall = 5,
    kErrOutOfMemory = 7,
    kErrDeviceTimeout = 24,
    kErrBadFileNameOrNumber = 52,
    kErrFileNotFound = 53,
    kErrBadFileMode = 54,
    kErrFileAlreadyOpen = 55,
    kErrDeviceIOError = 57,
    kErrInputPastEndOfFile = 62,
    kErrBadFileName = 64,
    kErrDeviceUnavailable = 68,
    kErrCommBufferOverflow = 69,
    kErrPermissionDenied = 70,
    kErrDiskNotReady = 71,
    kErrPathFileAccess = 75,  // a directory, device or pipe named as a file
    kErrPathNotFound = 76,
};

// The standard text of an error number ("File not found" for 53); unknown
// numbers give "Application-defined or object-defined error".
const char* ErrorText(int number);

class Error : public std::runtime_error {
public:
    explicit Error(int number);
    Error(int number, const std::string& detail);
    int number() const noexcept { return number_; }
    // What the system said, such as "/dev/ttyS1: No such file or directory";
    // empty when the error came without one.
    const std::string& detail() const noexcept { return detail_; }

private:
    int number_;
    std::string detail_;
};

// What the system says for errno `err` in the words of a sentence's middle:
// strerror's text with its first letter in lower case ("permission denied").
std::string SystemText(int err);

// Throws Error(number).
[[noreturn]] void Raise(int number);

}  // namespace qb
