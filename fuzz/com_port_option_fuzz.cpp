// What a network serial server sends to an rfc2217:// port: the Telnet
// decoder (serial::telnet::Decoder) and the COM-PORT-OPTION client
// (serial::ComPortClient) that answers it.
//
// The decoder gives the same data and events however the stream is cut,
// and reads back exactly what the encoders (AppendEscaped, Subnegotiation)
// write. The client answers a negotiation with at most one negotiation of
// the same option, says yes only to the options it uses (never to the
// server's echo), nothing to a subnegotiation; DO and DONT of the option
// decide the agreement. After any stream, a server that agrees and answers
// every request as asked leaves every setting answered and none otherwise.
//
// Input: byte 0 says where the stream is cut (a bit per byte, cycling),
// byte 1 picks the port's settings; the rest is what the server sends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/serial.h"
#include "platform/serial/net_rfc2217.h"
#include "platform/serial/net_telnet.h"

namespace {

namespace telnet = qb::serial::telnet;
using qb::fuzz::Show;
using qb::serial::ComPortClient;
using telnet::Event;

struct Decoded {
    std::string data;
    std::vector<Event> events;
};

bool Same(const Event& a, const Event& b) {
    return a.kind == b.kind && a.verb == b.verb && a.option == b.option && a.payload == b.payload;
}

std::string Describe(const Event& e) {
    if (e.kind == Event::Kind::Subnegotiation)
        return "SB " + std::to_string(e.option) + " " + Show(e.payload);
    return "verb " + std::to_string(e.verb) + " option " + std::to_string(e.option);
}

// The stream through one decoder, cut before every byte whose bit in `cuts` is set.
Decoded Decode(std::string_view stream, uint8_t cuts) {
    telnet::Decoder decoder;
    Decoded d;
    std::size_t start = 0;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (!((cuts >> (i % 8)) & 1) && i + 1 != stream.size()) continue;
        const std::size_t n = i + 1 - start;
        std::string out(n, '\0');
        const std::size_t w = decoder.Feed(reinterpret_cast<const uint8_t*>(stream.data()) + start, n,
                                           reinterpret_cast<uint8_t*>(out.data()), d.events);
        FUZZ_CHECK(w <= n, Show(stream.substr(start, n)) + " gave " + std::to_string(w) + " data bytes");
        d.data.append(out, 0, w);
        start = i + 1;
    }
    return d;
}

qb::serial::PortOptions OptionsFor(uint8_t how) {
    static const int kSpeeds[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 115200};
    qb::serial::PortOptions o;
    o.port = "COM1";
    o.baud = kSpeeds[how & 7];
    o.dataBits = 5 + ((how >> 3) & 3);
    o.parity = "NEOMS"[((how >> 5) & 3) + ((how >> 7) & 1)];
    o.stopBits = 1 + ((how >> 7) & 1);
    o.rtsLow = how & 0x10;
    o.parityErrorCheck = how & 0x40;
    return o;
}

bool Yes(uint8_t verb) { return verb == telnet::kWill || verb == telnet::kDo; }

// The client's reply to one event of the server.
void CheckReply(const Event& e, const std::string& reply, const std::string& about) {
    const Decoded r = Decode(reply, 0);
    const std::string got = about + ": " + Describe(e) + " answered " + Show(reply);
    FUZZ_CHECK(r.data.empty() && r.events.size() <= 1, got);
    if (e.kind == Event::Kind::Subnegotiation) FUZZ_CHECK(reply.empty(), got);
    if (r.events.empty()) return;
    const Event& answer = r.events.front();
    FUZZ_CHECK(answer.kind == Event::Kind::Negotiation && answer.option == e.option, got);
    if (answer.verb == telnet::kWill)
        FUZZ_CHECK(e.option == telnet::kOptionBinary || e.option == telnet::kOptionSuppressGoAhead ||
                       e.option == telnet::kOptionComPort,
                   got);
    if (answer.verb == telnet::kDo)
        FUZZ_CHECK(e.option == telnet::kOptionBinary || e.option == telnet::kOptionSuppressGoAhead, got);
    // A yes answers a yes, a no a no.
    FUZZ_CHECK(!Yes(answer.verb) || Yes(e.verb), got);
}

// A server that does everything asked: each request answered with its value.
std::string PerfectAnswers(const std::string& requests) {
    std::string answers;
    for (const Event& e : Decode(requests, 0).events) {
        FUZZ_CHECK(
            e.kind == Event::Kind::Subnegotiation && e.option == telnet::kOptionComPort && !e.payload.empty(),
            "request " + Describe(e));
        std::string payload = e.payload;
        payload[0] = static_cast<char>(static_cast<uint8_t>(payload[0]) + 100);
        answers += telnet::Subnegotiation(telnet::kOptionComPort, payload);
    }
    return answers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return -1;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::string about = Show(stream.substr(0, 200)) + " (cuts " + std::to_string(data[0]) +
                              ", settings " + std::to_string(data[1]) + ")";

    // The decoder: cut anywhere, the same data and events.
    const Decoded whole = Decode(stream, 0);
    const Decoded cut = Decode(stream, data[0]);
    FUZZ_CHECK(cut.data == whole.data && cut.events.size() == whole.events.size(), about);
    for (std::size_t i = 0; i < whole.events.size(); ++i)
        FUZZ_CHECK(Same(cut.events[i], whole.events[i]), about + ": event " + std::to_string(i));

    // The encoders: what they write reads back as it was, and CountData counts it.
    std::string escaped;
    telnet::AppendEscaped(escaped, reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    const Decoded back = Decode(escaped, data[0]);
    FUZZ_CHECK(back.data == stream && back.events.empty(),
               about + ": escaped " + Show(escaped.substr(0, 200)));
    bool pairOpen = false;
    std::size_t counted = 0;
    for (std::size_t at = 0, step = 1 + data[0] % 7; at < escaped.size(); at += step)
        counted += telnet::CountData(reinterpret_cast<const uint8_t*>(escaped.data()) + at,
                                     std::min(step, escaped.size() - at), pairOpen);
    FUZZ_CHECK(counted == stream.size() && !pairOpen, about + ": counted " + std::to_string(counted));
    const std::string_view payload = stream.substr(0, 256);
    const Decoded sub = Decode(telnet::Subnegotiation(telnet::kOptionComPort, payload), data[0]);
    FUZZ_CHECK(sub.data.empty() && sub.events.size() == 1 && sub.events[0].payload == payload &&
                   sub.events[0].option == telnet::kOptionComPort,
               about + ": as a subnegotiation");

    // The client, as the port drives it: greeting, the server's events, requests once agreed.
    ComPortClient client(OptionsFor(data[1]));
    const Decoded greeting = Decode(client.Greeting(), 0);
    FUZZ_CHECK(greeting.data.empty() && greeting.events.size() == 3, "greeting");
    for (const Event& e : whole.events) {
        std::string reply;
        client.Handle(e, reply);
        CheckReply(e, reply, about);
        if (e.kind == Event::Kind::Negotiation && e.option == telnet::kOptionComPort) {
            if (e.verb == telnet::kDo)
                FUZZ_CHECK(client.agreement() == ComPortClient::Agreement::Agreed, about);
            if (e.verb == telnet::kDont)
                FUZZ_CHECK(client.agreement() == ComPortClient::Agreement::Refused, about);
        }
    }
    FUZZ_CHECK(client.SettingsAnswered() == client.UnansweredSettings().empty(), about);
    const std::string mismatch = client.SettingsMismatch();
    FUZZ_CHECK(mismatch.empty() || mismatch.rfind("the server answered ", 0) == 0, about + ": " + mismatch);
    FUZZ_CHECK(client.Summary().rfind(client.SettingsText() + " set by the server", 0) == 0, about);
    client.TakeControlNotes();
    FUZZ_CHECK(client.TakeControlNotes().empty(), about + ": a control answer noted twice");
    client.TakeLineError();
    FUZZ_CHECK(!client.TakeLineError(), about + ": a line error reported twice");

    // Then a server that agrees and does everything asked.
    std::string reply;
    client.Handle(Event{Event::Kind::Negotiation, telnet::kDo, telnet::kOptionComPort, {}}, reply);
    FUZZ_CHECK(client.agreement() == ComPortClient::Agreement::Agreed, about);
    const std::string requests = client.Requests();
    FUZZ_CHECK(client.Requests().empty(), about + ": the requests sent twice");
    for (const Event& e : Decode(PerfectAnswers(requests), 0).events) client.Handle(e, reply);
    FUZZ_CHECK(client.SettingsAnswered() && client.SettingsMismatch().empty(),
               about + ": after every answer as asked, " + client.SettingsMismatch() + " / unanswered " +
                   client.UnansweredSettings());
    FUZZ_CHECK(client.Summary().find("not answered") == std::string::npos &&
                   client.Summary().find("asked for") == std::string::npos,
               about + ": " + client.Summary());
    return 0;
}
