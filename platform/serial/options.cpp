// Reading the open option text, e.g. COM1:2400,N,8,1,BIN,CD0,CS0,DS0,OP0,RS,TB1024,RB1024
//
//   port ":" speed [ "," parity [ "," data [ "," stop ] ] ] { "," option }
//
// The positional fields may be left empty (they keep their defaults) and end
// at the first option word; letters may be in either case and blanks around a
// field are ignored. Anything else is malformed (64).
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/ports_and_speeds.h"
#include "platform/errors.h"
#include "platform/serial.h"
#include "platform/serial/options_check.h"
#include "platform/serial/text.h"

namespace qb::serial {
namespace {

using text::Trim;
using text::Upper;

constexpr int kMaxLineTimeoutMs = 65535;
constexpr int kMaxQueueSize = 1 << 20;

// Quotes the whole option text as it was passed in, so the message shows the field in its context.
// Since it never returns, callers go on without an else: whatever follows a check can rely on it.
[[noreturn]] void Malformed(std::string_view text, const std::string& why) {
    throw Error(kErrBadFileName, why + " in \"" + std::string(text) + "\"");
}

bool AllDigits(std::string_view s) {
    // An empty field is no number. Without this test the loop would accept it and Number would
    // return 0.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Decimal number of at most 9 digits (so it cannot overflow), or -1.
int Number(std::string_view s) {
    if (!AllDigits(s) || s.size() > 9) return -1;
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// An option word begins with two letters; parity is one letter, sizes are digits.
bool IsOptionWord(std::string_view field) {
    // The casts matter: isalpha is undefined for negative values, which a char above 127 can be.
    return field.size() >= 2 && std::isalpha(static_cast<unsigned char>(field[0])) &&
           std::isalpha(static_cast<unsigned char>(field[1]));
}

// Returns at least one field, even for empty text, so the caller may read fields[0] unchecked. A
// comma at the end yields a last empty field.
std::vector<std::string_view> SplitFields(std::string_view s) {
    std::vector<std::string_view> fields;
    for (;;) {
        auto comma = s.find(',');
        fields.push_back(Trim(s.substr(0, comma)));
        if (comma == std::string_view::npos) return fields;
        s.remove_prefix(comma + 1);
    }
}

void ParseOption(std::string_view text, std::string_view field, PortOptions& o) {
    // The upper-case copy must outlive name and digits, which are views into it.
    std::string word = Upper(field);
    std::size_t letters = 0;
    while (letters < word.size() && std::isalpha(static_cast<unsigned char>(word[letters]))) ++letters;
    std::string_view name = std::string_view(word).substr(0, letters);
    // Everything after the leading letters, digits or not: "CD500" splits into CD and 500, while
    // "CD5X" leaves "5X", which Number turns into -1 and the range check refuses.
    std::string_view digits = std::string_view(word).substr(letters);

    auto flag = [&](bool& target, bool value) {
        if (!digits.empty()) Malformed(text, "option " + std::string(name) + " takes no number");
        target = value;
    };
    // CDn, CSn, DSn, OPn: milliseconds, a missing number meaning 0.
    auto timeout = [&](int& target) {
        // A bare "CD" gives 0, the same as "CD0".
        int v = digits.empty() ? 0 : Number(digits);
        if (v < 0 || v > kMaxLineTimeoutMs) Malformed(text, "bad time-out " + word);
        target = v;
    };
    auto size = [&](int& target) {
        // Unlike a time-out, a queue size must be written out: a bare "TB" makes Number return -1,
        // which is below 1 and is refused.
        int v = Number(digits);
        if (v < 1 || v > kMaxQueueSize) Malformed(text, "bad queue size " + word);
        target = v;
    };

    // Options are applied from left to right and may repeat, so the last one wins: "BIN,ASC" ends
    // up as not binary.
    if (name == "BIN") flag(o.binary, true);
    else if (name == "ASC") flag(o.binary, false);
    else if (name == "RS") flag(o.rtsLow, true);
    else if (name == "PE") flag(o.parityErrorCheck, true);
    else if (name == "LF") flag(o.lineFeed, true);
    else if (name == "CD") timeout(o.cdTimeoutMs);
    else if (name == "CS") timeout(o.csTimeoutMs);
    else if (name == "DS") timeout(o.dsTimeoutMs);
    else if (name == "OP") timeout(o.opTimeoutMs);
    else if (name == "TB") size(o.txBufferSize);
    else if (name == "RB") size(o.rxBufferSize);
    else Malformed(text, "unknown option \"" + std::string(field) + "\"");
}

}  // namespace

PortOptions ParsePortOptions(std::string_view text) {
    PortOptions o;
    auto colon = text.find(':');
    if (colon == std::string_view::npos) Malformed(text, "no ':' after the port name");
    o.port = Upper(Trim(text.substr(0, colon)));
    if (ports::NameIndex(o.port) < 0) Malformed(text, "unknown port");

    std::vector<std::string_view> fields = SplitFields(text.substr(colon + 1));
    int baud = Number(fields[0]);
    if (!ports::IsServiceSpeed(baud)) Malformed(text, "unsupported speed \"" + std::string(fields[0]) + "\"");
    o.baud = baud;

    std::size_t i = 1;
    if (i < fields.size() && !IsOptionWord(fields[i])) {  // parity
        std::string p = Upper(fields[i]);
        if (p.size() == 1 && std::string_view("NEOMS").find(p[0]) != std::string_view::npos)
            o.parity = p[0];
        else if (!p.empty())
            Malformed(text, "bad parity \"" + std::string(fields[i]) + "\"");
        ++i;
    }
    if (i < fields.size() && !IsOptionWord(fields[i])) {  // data bits
        if (!fields[i].empty()) {
            int v = Number(fields[i]);
            if (v < 5 || v > 8) Malformed(text, "bad data bits \"" + std::string(fields[i]) + "\"");
            o.dataBits = v;
        }
        ++i;
    }
    if (i < fields.size() && !IsOptionWord(fields[i])) {  // stop bits
        if (!fields[i].empty()) {
            int v = Number(fields[i]);
            if (v != 1 && v != 2) Malformed(text, "bad stop bits \"" + std::string(fields[i]) + "\"");
            o.stopBits = v;
        }
        ++i;
    }
    for (; i < fields.size(); ++i) {
        if (fields[i].empty()) Malformed(text, "empty option");
        ParseOption(text, fields[i], o);
    }
    return o;
}

void CheckPortOptions(const PortOptions& o) {
    auto bad = [&](const std::string& why) { throw Error(kErrBadFileName, o.port + ": " + why); };
    if (ports::NameIndex(o.port) < 0) throw Error(kErrBadFileName, "unknown port \"" + o.port + "\"");
    if (!ports::IsServiceSpeed(o.baud)) bad("unsupported speed " + std::to_string(o.baud));
    if (std::string_view("NEOMS").find(o.parity) == std::string_view::npos) bad("bad parity");
    if (o.dataBits < 5 || o.dataBits > 8) bad("bad data bits " + std::to_string(o.dataBits));
    if (o.stopBits != 1 && o.stopBits != 2) bad("bad stop bits " + std::to_string(o.stopBits));
    for (int ms : {o.cdTimeoutMs, o.csTimeoutMs, o.dsTimeoutMs, o.opTimeoutMs})
        if (ms < 0 || ms > kMaxLineTimeoutMs) bad("bad time-out " + std::to_string(ms));
    for (int size : {o.txBufferSize, o.rxBufferSize})
        if (size < 1 || size > kMaxQueueSize) bad("bad queue size " + std::to_string(size));
}

}  // namespace qb::serial
