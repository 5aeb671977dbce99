// The serial option text (serial::ParsePortOptions, from the program and from
// scripts): it raises 64 or gives settings inside their ranges, letter case
// makes no difference, and the settings written out in full read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/errors.h"
#include "platform/serial.h"

namespace {

using qb::fuzz::Show;
using qb::fuzz::WithCase;
using qb::serial::PortOptions;

// Every setting spelt out as an option text.
std::string Text(const PortOptions& o) {
    // The order is fixed: port, speed, parity, data bits, stop bits, then the named settings. COM2
    // at 9600 with parity N, 8 data bits, 1 stop bit and binary set starts "COM2:9600,N,8,1,BIN".
    std::string t = o.port + ":" + std::to_string(o.baud) + "," + o.parity + "," +
                    std::to_string(o.dataBits) + "," + std::to_string(o.stopBits) +
                    (o.binary ? ",BIN" : ",ASC");
    // Written even when 0, so that reading the text back does not lean on the parser's defaults.
    t += ",CD" + std::to_string(o.cdTimeoutMs) + ",CS" + std::to_string(o.csTimeoutMs) + ",DS" +
         std::to_string(o.dsTimeoutMs) + ",OP" + std::to_string(o.opTimeoutMs);
    // These three have no "off" form here: a cleared flag is shown by its absence, so the parser
    // must leave it cleared when the word is missing.
    if (o.rtsLow) t += ",RS";
    if (o.parityErrorCheck) t += ",PE";
    if (o.lineFeed) t += ",LF";
    return t + ",TB" + std::to_string(o.txBufferSize) + ",RB" + std::to_string(o.rxBufferSize);
}

// Compares only what Text writes; a setting added to PortOptions goes unchecked until Text writes
// it too.
bool Same(const PortOptions& a, const PortOptions& b) { return Text(a) == Text(b); }

// False when the text is refused, which must be with 64.
bool Parse(std::string_view text, PortOptions& out) {
    try {
        // A throw comes before the assignment, so a refused text leaves `out` as it was.
        out = qb::serial::ParsePortOptions(text);
        return true;
    } catch (const qb::Error& e) {
        FUZZ_CHECK(e.number() == qb::kErrBadFileName, Show(text) + " raised " + std::to_string(e.number()));
        return false;
    }
}

// Both ends count as inside.
bool In(int value, int low, int high) { return value >= low && value <= high; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PortOptions o;
    const bool accepted = Parse(text, o);
    for (bool upper : {true, false}) {
        PortOptions other;
        const std::string recased = WithCase(text, upper);
        // Runs before Same, since this call is what fills `other`.
        FUZZ_CHECK(Parse(recased, other) == accepted, Show(text) + " and " + Show(recased) + " differ");
        if (accepted)
            FUZZ_CHECK(Same(o, other),
                       Show(text) + " gave " + Text(o) + ", " + Show(recased) + " " + Text(other));
    }
    if (!accepted) return 0;

    const std::string got = Show(text) + " gave " + Text(o);
    FUZZ_CHECK(o.port == "COM1" || o.port == "COM2", got);
    bool knownSpeed = false;
    for (int baud : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        knownSpeed |= o.baud == baud;
    FUZZ_CHECK(knownSpeed, got);
    FUZZ_CHECK(std::string_view("NEOMS").find(o.parity) != std::string_view::npos, got);
    FUZZ_CHECK(In(o.dataBits, 5, 8) && In(o.stopBits, 1, 2), got);
    for (int timeout : {o.cdTimeoutMs, o.csTimeoutMs, o.dsTimeoutMs, o.opTimeoutMs})
        FUZZ_CHECK(In(timeout, 0, 65535), got);
    // 1 << 20 is 1048576; a size of 0 fails.
    FUZZ_CHECK(In(o.txBufferSize, 1, 1 << 20) && In(o.rxBufferSize, 1, 1 << 20), got);

    PortOptions back;
    // Parse must come first: Same reads the `back` it fills.
    FUZZ_CHECK(Parse(Text(o), back) && Same(o, back), got + ", which does not read back");
    return 0;
}
