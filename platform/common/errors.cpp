#include "platform/errors.h"

#include <cstring>

#include "platform/common/ascii.h"

namespace qb {

const char* ErrorText(int number) {
    switch (number) {
    case 5: return "Illegal function call";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 9: return "Subscript out of range";
    case 24: return "Device timeout";
    case 25: return "Device fault";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 54: return "Bad file mode";
    case 55: return "File already open";
    case 57: return "Device I/O error";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 64: return "Bad file name";
    case 68: return "Device unavailable";
    case 69: return "Communication-buffer overflow";
    case 70: return "Permission denied";
    case 71: return "Disk not ready";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    // An unlisted number gets this text, but the exception still keeps the number itself.
    default: return "Application-defined or object-defined error";
    }
}

Error::Error(int number) : std::runtime_error(ErrorText(number)), number_(number) {}

// The detail is joined to the message and also kept alone: 53 with "a.msg" gives what() "File not
// found: a.msg" and detail() "a.msg".
Error::Error(int number, const std::string& detail)
    : std::runtime_error(std::string(ErrorText(number)) + ": " + detail), number_(number), detail_(detail) {}

void Raise(int number) { throw Error(number); }

std::string SystemText(int err) {
    std::string text = std::strerror(err);
    // Every message of the C library begins with a capital that is no name.
    if (!text.empty()) text[0] = ascii::Lower(text[0]);
    return text;
}

}  // namespace qb
