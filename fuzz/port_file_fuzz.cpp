// The ports file (serial::ParsePortFile, the text of the files LoadPortFiles
// reads): a malformed text raises 64 naming a line it has, an accepted one
// gives only COM1 and COM2 with devices a channel can open, and the result
// does not depend on CR LF line ends, a comment line or being written back.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/errors.h"
#include "platform/serial.h"
#include "platform/serial/port_file.h"

namespace {

using qb::fuzz::Show;
using Entries = std::map<std::string, std::string>;

struct Result {
    bool accepted = false;
    Entries entries;
    int line = 0;        // of the error
    std::string detail;  // of the error
};

const std::string kName = "ports";

Result Parse(std::string_view text) {
    Result r;
    try {
        r.entries = qb::serial::ParsePortFile(text, kName);
        r.accepted = true;
        return r;
    } catch (const qb::Error& e) {
        FUZZ_CHECK(e.number() == qb::kErrBadFileName, Show(text) + " raised " + std::to_string(e.number()));
        r.detail = e.detail();
    }
    // "ports:LINE: what is wrong"
    const std::string& d = r.detail;
    FUZZ_CHECK(d.compare(0, kName.size() + 1, kName + ":") == 0, Show(text) + ": " + d);
    std::size_t i = kName.size() + 1;
    while (i < d.size() && d[i] >= '0' && d[i] <= '9' && r.line < 1'000'000)
        r.line = r.line * 10 + (d[i++] - '0');
    FUZZ_CHECK(r.line >= 1 && d.compare(i, 2, ": ") == 0 && d.size() > i + 2, Show(text) + ": " + d);
    return r;
}

int LineCount(std::string_view text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines + (!text.empty() && text.back() != '\n');
}

std::string Describe(const Result& r) {
    if (!r.accepted) return "error " + r.detail;
    std::string out;
    for (const auto& [port, device] : r.entries) out += port + "=" + Show(device) + " ";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result r = Parse(text);
    const std::string got = Show(text) + " gave " + Describe(r);
    if (!r.accepted) {
        FUZZ_CHECK(r.line <= LineCount(text), got);
    } else {
        for (const auto& [port, device] : r.entries) {
            FUZZ_CHECK(port == "COM1" || port == "COM2", got);
            FUZZ_CHECK(!device.empty(), got);
            // A device is one word of printing characters: what the channel opens is what the file says.
            for (char c : device) {
                const auto b = static_cast<unsigned char>(c);
                FUZZ_CHECK(b > 0x20 && b != 0x7f, got);
            }
            qb::serial::NetworkAddress address;
            bool network = false;
            try {
                network = qb::serial::ParseNetworkAddress(device, address);
            } catch (const qb::Error& e) {
                FUZZ_CHECK(false, got + ": " + e.detail());
            }
            FUZZ_CHECK(network || device.front() == '/', got);
        }
        // Written back one entry a line, the entries read back the same.
        std::string written;
        for (const auto& [port, device] : r.entries) written += port + " = " + device + "\n";
        const Result back = Parse(written);
        FUZZ_CHECK(back.accepted && back.entries == r.entries, got + "; written back " + Describe(back));
    }

    // A comment line before the text moves an error one line down and changes nothing else.
    const Result commented = Parse("# ports of the hall\n" + std::string(text));
    FUZZ_CHECK(commented.accepted == r.accepted, got + "; after a comment " + Describe(commented));
    if (r.accepted)
        FUZZ_CHECK(commented.entries == r.entries, got + "; after a comment " + Describe(commented));
    else
        FUZZ_CHECK(commented.line == r.line + 1, got + "; after a comment " + Describe(commented));

    // CR LF line ends read as LF ones (for a text that has no CR of its own).
    if (text.find('\r') == std::string_view::npos) {
        std::string crlf;
        for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        const Result dos = Parse(crlf);
        FUZZ_CHECK(dos.accepted == r.accepted && dos.entries == r.entries && dos.detail == r.detail,
                   got + "; with CR LF " + Describe(dos));
    }
    return 0;
}
