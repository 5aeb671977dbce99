// The Telnet stream (RFC 854) as an RFC 2217 port server speaks it: data
// bytes with 0xFF (IAC) doubled, option negotiation (IAC WILL/WONT/DO/DONT
// option) and subnegotiation (IAC SB option ... IAC SE). No socket here: the
// network transport feeds received bytes in and sends what comes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb::serial::telnet {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

constexpr uint8_t kOptionBinary = 0;
constexpr uint8_t kOptionEcho = 1;
constexpr uint8_t kOptionSuppressGoAhead = 3;
constexpr uint8_t kOptionTimingMark = 6;
constexpr uint8_t kOptionComPort = 44;

// Appends `n` data bytes as Telnet carries them: every 0xFF doubled.
void AppendEscaped(std::string& out, const uint8_t* data, std::size_t n);
// IAC verb option.
std::string Negotiation(uint8_t verb, uint8_t option);
// IAC SB option payload IAC SE, the payload's 0xFF bytes doubled.
std::string Subnegotiation(uint8_t option, std::string_view payload);

// Something in the stream other than data.
struct Event {
    enum class Kind { Negotiation, Subnegotiation };
    Kind kind = Kind::Negotiation;
    uint8_t verb = 0;     // Negotiation: kWill, kWont, kDo, kDont
    uint8_t option = 0;
    std::string payload;  // Subnegotiation: the bytes after the option, unescaped
};

// Splits received bytes into data and events. Escapes and commands may be
// split across calls; the decoder carries its state. Other commands (NOP,
// go-ahead, data mark, ...) carry no data and are dropped.
class Decoder {
public:
    // Decodes n bytes of `in`: data bytes go to `out` (room for n, must not
    // overlap `in`), their number is returned; events are appended to
    // `events`.
    std::size_t Feed(const uint8_t* in, std::size_t n, uint8_t* out, std::vector<Event>& events);

private:
    enum class State { Data, Iac, Verb, SubOption, Sub, SubIac };
    // A subnegotiation longer than any the COM-PORT-OPTION sends is cut here.
    static constexpr std::size_t kMaxPayload = 256;

    State state_ = State::Data;
    uint8_t verb_ = 0;
    Event sub_;
};

// Counts the data bytes in a piece of escaped data (AppendEscaped's output),
// which may start or end inside a doubled 0xFF: `pairOpen` says whether the
// piece before ended on the first of a pair and is updated. A doubled 0xFF
// counts when its first half is seen.
std::size_t CountData(const uint8_t* escaped, std::size_t n, bool& pairOpen);

}  // namespace qb::serial::telnet
