/*
 * Converts between plain bytes and the Telnet stream in both directions. The building functions
 * escape data and frame commands, while Decoder takes received bytes one at a time through a small
 * state machine, writing data to the caller's buffer and collecting negotiations and
 * subnegotiations as events. CountData works on the sending side, telling how many data bytes a
 * piece of escaped output stands for. The decoder and the pairOpen flag carry over between calls,
 * so each belongs to one stream and its pieces must be passed in order.
 */
#include "platform/serial/net_telnet.h"

namespace qb::serial::telnet {

void AppendEscaped(std::string& out, const uint8_t* data, std::size_t n) {
    const auto* p = data;
    const auto* end = data + n;
    while (p < end) {
        // Stretches without 0xFF are copied in one go; only the 0xFF that ends a stretch is
        // written twice.
        const auto* run = p;
        while (p < end && *p != kIac) ++p;
        out.append(reinterpret_cast<const char*>(run), std::size_t(p - run));
        if (p < end) {
            out += char(kIac);
            out += char(kIac);
            ++p;
        }
    }
}

std::string Negotiation(uint8_t verb, uint8_t option) {
    return {char(kIac), char(verb), char(option)};
}

std::string Subnegotiation(uint8_t option, std::string_view payload) {
    std::string out = {char(kIac), char(kSb), char(option)};
    AppendEscaped(out, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
    out += char(kIac);
    out += char(kSe);
    return out;
}

std::size_t Decoder::Feed(const uint8_t* in, std::size_t n, uint8_t* out, std::vector<Event>& events) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t b = in[i];
        switch (state_) {
        case State::Data:
            if (b == kIac) state_ = State::Iac;
            else out[w++] = b;
            break;
        case State::Iac:
            if (b == kIac) {
                // Data is written no faster than input is read, so w never passes i and room for n
                // bytes is enough.
                out[w++] = kIac;
                state_ = State::Data;
            } else if (b >= kWill && b <= kDont) {
                verb_ = b;
                state_ = State::Verb;
            } else if (b == kSb) {
                state_ = State::SubOption;
            } else {
                state_ = State::Data;  // a command without data
            }
            break;
        case State::Verb:
            events.push_back(Event{Event::Kind::Negotiation, verb_, b, {}});
            state_ = State::Data;
            break;
        case State::SubOption:
            sub_ = Event{Event::Kind::Subnegotiation, 0, b, {}};
            state_ = State::Sub;
            break;
        case State::Sub:
            if (b == kIac) state_ = State::SubIac;
            else if (sub_.payload.size() < kMaxPayload) sub_.payload += char(b);
            break;
        case State::SubIac:
            if (b == kSe) {
                events.push_back(std::move(sub_));
                // Puts the moved-from event back into a known empty state.
                sub_ = Event{};
                state_ = State::Data;
            } else {
                // IAC IAC is a 0xFF of the payload; any other byte after an IAC
                // is not allowed inside: the IAC is dropped and the byte kept.
                if (sub_.payload.size() < kMaxPayload) sub_.payload += char(b);
                state_ = State::Sub;
            }
            break;
        }
    }
    return w;
}

std::size_t CountData(const uint8_t* escaped, std::size_t n, bool& pairOpen) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (escaped[i] != kIac) {
            ++count;
        } else if (pairOpen) {
            pairOpen = false;
        } else {
            pairOpen = true;
            ++count;
        }
    }
    return count;
}

}  // namespace qb::serial::telnet
