/*
 * Holds the client's half of an RFC 2217 conversation as state that only builds and reads byte
 * strings. Greeting puts its options into WantYes, Handle turns the server's replies into option
 * states and an Agreement, and Requests then yields the port settings a single time. Later
 * subnegotiations pass through Handle into settings_ and controls_, which keep the asked and the
 * answered value side by side, so a mismatch is found by comparing the two. COM-PORT answers are
 * ignored until the option is agreed, so Requests belongs after agreement() has become Agreed.
 */
#include "platform/serial/net_rfc2217.h"

namespace qb::serial {
namespace {

using telnet::kOptionBinary;
using telnet::kOptionComPort;
using telnet::kOptionSuppressGoAhead;
using telnet::kOptionTimingMark;

// COM-PORT-OPTION commands as the client sends them; the server answers
// with the same number plus 100.
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kNotifyLineState = 6;
constexpr uint8_t kSetLineStateMask = 10;
constexpr uint8_t kSetModemStateMask = 11;
constexpr uint8_t kServerOffset = 100;

// SET-CONTROL shares one number space between several groups, so the value alone tells which line
// an answer is about: 0 to 3 is flow control, 7 to 9 DTR, 10 to 12 RTS.
constexpr uint8_t kControlNoFlow = 1;
constexpr uint8_t kControlDtrOn = 8;
constexpr uint8_t kControlDtrOff = 9;
constexpr uint8_t kControlRtsOn = 11;
constexpr uint8_t kControlRtsOff = 12;

// Bits of the line-state byte, used both in the mask that asks for notices and in the notices
// themselves. Together they make 0x1E.
constexpr uint8_t kLineOverrun = 0x02;
constexpr uint8_t kLineParity = 0x04;
constexpr uint8_t kLineFraming = 0x08;
constexpr uint8_t kLineBreak = 0x10;

// Maps the letters ParsePortOptions accepts to the protocol's numbers. 'N' has no case of its own
// and takes the default, 1.
uint8_t ParityCode(char parity) {
    switch (parity) {
    case 'O': return 2;
    case 'E': return 3;
    case 'M': return 4;
    case 'S': return 5;
    default: return 1;
    }
}

std::string SettingText(uint8_t command, uint32_t value) {
    switch (command) {
    case kSetBaudRate: return std::to_string(value) + " baud";
    case kSetDataSize: return std::to_string(value) + " data bits";
    case kSetParity: {
        static const char* const names[] = {"unknown", "none", "odd", "even", "mark", "space"};
        // The value may come straight from the server, so it is checked against the table's six
        // entries before it is used as an index.
        return std::string("parity ") + (value < 6 ? names[value] : "unknown");
    }
    default:
        return value == 1 ? "1 stop bit" : value == 2 ? "2 stop bits" : value == 3 ? "1.5 stop bits" : "unknown stop bits";
    }
}

const char* SettingName(uint8_t command) {
    switch (command) {
    case kSetBaudRate: return "the speed";
    case kSetDataSize: return "the data size";
    case kSetParity: return "the parity";
    default: return "the stop size";
    }
}

// "a", "a and b", "a, b and c".
std::string JoinAnd(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

// The command byte and its value form one payload, and Subnegotiation doubles any 0xFF in it.
// Callers therefore pass plain values, even when a byte of the speed happens to be 255.
std::string Request(uint8_t command, std::string value) {
    return telnet::Subnegotiation(kOptionComPort, std::string(1, char(command)) + value);
}

// The options the client agrees to use on its own side when the server sends DO; a DO for another
// option is answered WONT.
bool Supported(uint8_t option) {
    return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionComPort;
}

}  // namespace

ComPortClient::ComPortClient(const PortOptions& options) : opt_(options) {
    // The speed must stay first: Requests sends entry 0 as four bytes and loops over the rest from
    // index 1 as single bytes.
    settings_ = {{kSetBaudRate, uint32_t(options.baud)},
                 {kSetDataSize, uint32_t(options.dataBits)},
                 {kSetParity, ParityCode(options.parity)},
                 {kSetStopSize, uint32_t(options.stopBits)}};
    // Each entry gives the lowest and highest value of its group, then the value asked for.
    // ControlStateText relies on the layout: for DTR, low is 7, so 8 reads as on and 9 as off.
    controls_ = {{"flow control", 0, 3, kControlNoFlow},
                 {"DTR", 7, 9, kControlDtrOn},
                 {"RTS", 10, 12, options.rtsLow ? kControlRtsOff : kControlRtsOn}};
}

std::string ComPortClient::Greeting() {
    // Marked before the bytes are sent, so that the server's DO or WILL is taken as the answer to
    // this request and is not answered again.
    Option(kOptionComPort).local = OptionState::WantYes;
    Option(kOptionBinary).local = OptionState::WantYes;
    Option(kOptionBinary).remote = OptionState::WantYes;
    return telnet::Negotiation(telnet::kWill, kOptionComPort) + telnet::Negotiation(telnet::kWill, kOptionBinary) +
           telnet::Negotiation(telnet::kDo, kOptionBinary);
}

std::string ComPortClient::Requests() {
    // A second call returns an empty string, so the settings go out once per connection even if
    // the caller asks again.
    if (requested_) return {};
    requested_ = true;
    uint32_t baud = uint32_t(opt_.baud);
    // The speed goes out high byte first: 9600 is 0x2580 and becomes 00 00 25 80. The braces build
    // the string from a list of characters, which keeps the zero bytes.
    std::string out = Request(kSetBaudRate, {char(baud >> 24), char(baud >> 16), char(baud >> 8), char(baud)});
    for (std::size_t i = 1; i < settings_.size(); ++i)
        out += Request(settings_[i].command, std::string(1, char(settings_[i].asked)));
    for (const Control& c : controls_) out += Request(kSetControl, std::string(1, char(c.asked)));
    // Line errors are wanted as notices; modem-line changes are not.
    out += Request(kSetLineStateMask, std::string(1, char(kLineOverrun | kLineParity | kLineFraming | kLineBreak)));
    // The zero mask is a real one-byte value. It has to be built by length, since an empty literal
    // would send the command without its value.
    out += Request(kSetModemStateMask, std::string(1, '\0'));
    return out;
}

std::string ComPortClient::AcknowledgementRequest() {
    Option(kOptionTimingMark).remote = OptionState::WantYes;
    return telnet::Negotiation(telnet::kDo, kOptionTimingMark);
}

std::string ComPortClient::LinesDown() {
    return Request(kSetControl, std::string(1, char(kControlDtrOff))) +
           Request(kSetControl, std::string(1, char(kControlRtsOff)));
}

void ComPortClient::Handle(const telnet::Event& event, std::string& reply) {
    if (event.kind == telnet::Event::Kind::Negotiation) {
        HandleNegotiation(event.verb, event.option, reply);
    } else if (event.option == kOptionComPort && Option(kOptionComPort).local == OptionState::Yes) {
        // Subnegotiations of other options, and COM-PORT ones that come before the server's DO,
        // fall through without effect.
        HandleComPort(event.payload);
    }
}

// Each side of an option moves between No and Yes; a request of ours waits
// in WantYes, and the answer to it gets no reply (RFC 1143, without queued
// changes of mind), so that no negotiation loops.
void ComPortClient::HandleNegotiation(uint8_t verb, uint8_t option, std::string& reply) {
    // Any option byte from 0 to 255 is a valid index, as the table has 256 entries.
    OptionPair& o = Option(option);
    if (option == kOptionTimingMark && (verb == telnet::kWill || verb == telnet::kWont)) {
        o.remote = OptionState::No;  // the mark is the whole answer, asked afresh each time
        return;
    }
    // DO and DONT speak about the client's side of the option, WILL and WONT about the server's,
    // so the verb picks both the state to change and the pair of possible replies.
    bool doOrDont = verb == telnet::kDo || verb == telnet::kDont;
    OptionState& side = doOrDont ? o.local : o.remote;
    bool enable = verb == telnet::kDo || verb == telnet::kWill;
    uint8_t yes = doOrDont ? telnet::kWill : telnet::kDo;
    uint8_t no = doOrDont ? telnet::kWont : telnet::kDont;
    // Of the server's options only binary and suppress-go-ahead are wanted:
    // an echo of what is sent would come back as board answers.
    bool wanted = doOrDont ? Supported(option) : option == kOptionBinary || option == kOptionSuppressGoAhead;
    if (enable) {
        if (!wanted) {
            side = OptionState::No;
            reply += telnet::Negotiation(no, option);
        } else if (side != OptionState::Yes) {
            // Only a change the server started gets a reply. After Greeting, a DO for COM-PORT
            // finds WantYes and moves to Yes in silence; an unprompted DO for suppress-go-ahead
            // finds No and is answered WILL. A repeated DO finds Yes and does nothing.
            if (side == OptionState::No) reply += telnet::Negotiation(yes, option);
            side = OptionState::Yes;
        }
    } else if (side != OptionState::No) {
        // A refusal of our own request (WantYes) is final and needs no reply, while switching off
        // an option in use (Yes) must be confirmed.
        if (side == OptionState::Yes) reply += telnet::Negotiation(no, option);
        side = OptionState::No;
    }
    // Only DO and DONT decide the agreement. A DONT that comes after agreement turns it back to
    // Refused, so the value can change during the connection.
    if (option == kOptionComPort && doOrDont)
        agreement_ = o.local == OptionState::Yes ? Agreement::Agreed : Agreement::Refused;
}

void ComPortClient::HandleComPort(const std::string& payload) {
    // Every answer needs a command above 100 and at least one value byte; this check also keeps
    // the subtraction below from wrapping and byte(1) within the payload.
    if (payload.size() < 2 || uint8_t(payload[0]) <= kServerOffset) return;
    uint8_t command = uint8_t(uint8_t(payload[0]) - kServerOffset);
    // The cast through uint8_t stops a byte such as 0xC2 from being sign-extended where char is
    // signed, which would spoil the speed put together from four bytes.
    auto byte = [&](std::size_t i) { return uint32_t(uint8_t(payload[i])); };
    if (command == kNotifyLineState) {
        // A parity bit counts only when the options ask for the check, although the notice is
        // requested from the server either way.
        uint8_t errors = kLineOverrun | kLineFraming | kLineBreak | (opt_.parityErrorCheck ? kLineParity : 0);
        if (byte(1) & errors) lineError_ = true;
        return;
    }
    if (command == kSetControl) {
        for (Control& c : controls_) {
            // The value picks the group: 8 falls within 7 to 9 and so answers DTR. A value outside
            // all three ranges changes nothing.
            if (byte(1) < c.low || byte(1) > c.high) continue;
            c.answered = true;
            c.answer = uint8_t(byte(1));
            // Each new answer is to be reported again, even when it repeats the one before.
            c.noted = false;
        }
        return;
    }
    // Answers to the two mask requests also arrive here, match no setting and are dropped.
    for (Setting& s : settings_) {
        if (s.command != command) continue;
        if (command == kSetBaudRate) {
            // Four bytes in network order; anything else is not a speed understood here.
            s.answer = payload.size() == 5 ? byte(1) << 24 | byte(2) << 16 | byte(3) << 8 | byte(4) : 0;
        } else {
            s.answer = byte(1);
        }
        s.answered = true;
    }
}

bool ComPortClient::SettingsAnswered() const {
    for (const Setting& s : settings_)
        if (!s.answered) return false;
    return true;
}

std::string ComPortClient::SettingsMismatch() const {
    std::vector<std::string> wrong;
    // Unanswered settings are passed over, so an empty result does not mean that all is set;
    // SettingsAnswered tells that. A speed answer of the wrong length was stored as 0 and shows up
    // here as a mismatch.
    for (const Setting& s : settings_)
        if (s.answered && s.answer != s.asked)
            wrong.push_back(SettingText(s.command, s.answer) + " to " + SettingText(s.command, s.asked));
    return wrong.empty() ? "" : "the server answered " + JoinAnd(wrong);
}

std::string ComPortClient::UnansweredSettings() const {
    std::vector<std::string> open;
    for (const Setting& s : settings_)
        if (!s.answered) open.push_back(SettingName(s.command));
    return JoinAnd(open);
}

std::string ComPortClient::SettingsText() const {
    return std::to_string(opt_.baud) + " " + std::to_string(opt_.dataBits) + opt_.parity +
           std::to_string(opt_.stopBits);
}

// "no flow control", "XON/XOFF flow control", "DTR on", "RTS off".
std::string ComPortClient::ControlStateText(const Control& c, uint8_t value) {
    if (c.low == 0) {
        static const char* const flows[] = {"unknown flow control", "no flow control", "XON/XOFF flow control",
                                            "hardware flow control"};
        return flows[value <= 3 ? value : 0];
    }
    // The lowest value of the DTR and RTS groups is neither on nor off, so 7 gives "DTR unknown".
    const char* state = value == c.low + 1 ? " on" : value == c.low + 2 ? " off" : " unknown";
    return std::string(c.name) + state;
}

std::string ComPortClient::ControlAnswerText(const Control& c) {
    if (c.answer == c.asked) return ControlStateText(c, c.answer) + " confirmed";
    return "asked for " + ControlStateText(c, c.asked) + ", the server answered " + ControlStateText(c, c.answer);
}

std::string ComPortClient::Summary() const {
    std::vector<std::string> confirmed, other, unanswered;
    for (const Control& c : controls_) {
        if (!c.answered) unanswered.push_back(c.name);
        else if (c.answer == c.asked) confirmed.push_back(ControlStateText(c, c.answer));
        else other.push_back(ControlAnswerText(c));
    }
    // This wording holds only once every setting has been answered as asked; the method does not
    // check that itself.
    std::string out = SettingsText() + " set by the server";
    if (!confirmed.empty()) out += "; " + JoinAnd(confirmed) + " confirmed";
    for (const std::string& o : other) out += "; " + o;
    if (!unanswered.empty()) out += "; " + JoinAnd(unanswered) + " not answered";
    return out;
}

std::vector<std::string> ComPortClient::TakeControlNotes() {
    std::vector<std::string> notes;
    for (Control& c : controls_) {
        // Summary leaves the noted flags alone, so an answer it has already described is still
        // returned by the next call here.
        if (!c.answered || c.noted) continue;
        c.noted = true;
        notes.push_back(ControlAnswerText(c));
    }
    return notes;
}

bool ComPortClient::TakeLineError() {
    // Reading clears the flag, so several notices between two calls count as one error.
    bool error = lineError_;
    lineError_ = false;
    return error;
}

}  // namespace qb::serial
