// The network transport's protocol pieces without a socket: the Telnet
// decoder and escaping, and the COM-PORT-OPTION client's negotiation,
// requests and reading of the answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/serial.h"
#include "platform/serial/net_rfc2217.h"
#include "platform/serial/net_telnet.h"

namespace qb::serial {
namespace {

using telnet::Event;
using namespace std::string_literals;  // byte strings with NULs in them

std::string Hex(const std::string& s) {
    std::string out;
    char tmp[4];
    for (char c : s) {
        snprintf(tmp, sizeof tmp, "%02X ", unsigned(uint8_t(c)));
        out += tmp;
    }
    return out;
}

struct Decoded {
    std::string data;
    std::vector<Event> events;
};

// Feeds `in` to a decoder in pieces of `chunk` bytes (commands split anywhere).
Decoded Decode(const std::string& in, std::size_t chunk) {
    telnet::Decoder decoder;
    Decoded out;
    for (std::size_t at = 0; at < in.size(); at += chunk) {
        std::size_t n = std::min(chunk, in.size() - at);
        std::string piece(n, '\0');
        std::size_t w =
            decoder.Feed(reinterpret_cast<const uint8_t*>(in.data() + at), n, reinterpret_cast<uint8_t*>(piece.data()),
                         out.events);
        out.data += piece.substr(0, w);
    }
    return out;
}

std::string Describe(const std::vector<Event>& events) {
    std::string out;
    for (const Event& e : events) {
        if (e.kind == Event::Kind::Negotiation) out += "N" + std::to_string(e.verb) + "/" + std::to_string(e.option) + " ";
        else out += "S" + std::to_string(e.option) + ":" + Hex(e.payload) + "| ";
    }
    return out;
}

TEST(TelnetDecoder, SplitsDataFromCommandsWhereverTheStreamIsCut) {
    struct Case {
        std::string in;
        std::string data;
        std::string events;
    };
    const std::string iac(1, '\xFF');
    const Case cases[] = {
        {"plain \r\n bytes", "plain \r\n bytes", ""},
        {"a" + iac + iac + "b", "a\xFF" "b", ""},                          // a doubled 0xFF is one data byte
        {iac + "\xFB\x03" "x" + iac + "\xFE\x01", "x", "N251/3 N254/1 "},   // WILL SGA, DONT ECHO
        {iac + "\xFA,e\x00\x00\x25\x80"s + iac + "\xF0ok", "ok", "S44:65 00 00 25 80 | "},
        {iac + "\xFA,e\x00\x00"s + iac + iac + iac + "\xF0", "", "S44:65 00 00 FF | "},  // 0xFF inside
        {"a" + iac + "\xF1" "b" + iac + "\xF9" "c", "abc", ""},              // NOP and go-ahead carry nothing
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(3), c.in.size()}) {
            SCOPED_TRACE(Hex(c.in) + "in pieces of " + std::to_string(chunk));
            Decoded d = Decode(c.in, std::max<std::size_t>(chunk, 1));
            EXPECT_EQ(Hex(d.data), Hex(c.data));
            EXPECT_EQ(Describe(d.events), c.events);
        }
    }
}

TEST(TelnetEscaping, DoublesEveryIacAndCountsDataAcrossAnySplit) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    all += "\xFF\xFF";
    std::string escaped;
    telnet::AppendEscaped(escaped, reinterpret_cast<const uint8_t*>(all.data()), all.size());
    EXPECT_EQ(escaped.size(), all.size() + 3);
    EXPECT_EQ(Decode(escaped, 1).data, all);
    // The socket may take any prefix: data bytes are counted once each.
    for (std::size_t cut = 0; cut <= escaped.size(); ++cut) {
        SCOPED_TRACE(cut);
        bool pairOpen = false;
        const auto* p = reinterpret_cast<const uint8_t*>(escaped.data());
        std::size_t first = telnet::CountData(p, cut, pairOpen);
        std::size_t rest = telnet::CountData(p + cut, escaped.size() - cut, pairOpen);
        EXPECT_EQ(first + rest, all.size());
        EXPECT_FALSE(pairOpen);
    }
}

PortOptions Options(int baud, char parity, int data, int stop, bool rtsLow, bool pe = false) {
    PortOptions o;
    o.port = "COM1";
    o.baud = baud;
    o.parity = parity;
    o.dataBits = data;
    o.stopBits = stop;
    o.rtsLow = rtsLow;
    o.parityErrorCheck = pe;
    return o;
}

std::string Sb(const std::string& body) { return "\xFF\xFA," + body + "\xFF\xF0"; }

// Feeds server bytes to the client; returns what it replies.
std::string Feed(ComPortClient& client, const std::string& bytes) {
    Decoded d = Decode(bytes, bytes.size());
    std::string reply;
    for (const Event& e : d.events) client.Handle(e, reply);
    return reply;
}

TEST(ComPortClient, AgreesWithSer2netsGreetingWithoutNegotiationLoops) {
    ComPortClient client(Options(9600, 'N', 8, 1, true));
    EXPECT_EQ(Hex(client.Greeting()), Hex("\xFF\xFB,\xFF\xFB\x00\xFF\xFD\x00"s));  // WILL COM-PORT, WILL/DO BINARY
    EXPECT_EQ(client.agreement(), ComPortClient::Agreement::Waiting);
    // What ser2net sends first: WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY, DO COM-PORT.
    std::string reply = Feed(client, "\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x01\xFF\xFE\x01\xFF\xFD\x00"
                                     "\xFF\xFB\x00\xFF\xFD,"s);
    // DO SGA, WILL SGA, DONT ECHO (an echo would come back as answers); the rest answers our own requests.
    EXPECT_EQ(Hex(reply), Hex("\xFF\xFD\x03\xFF\xFB\x03\xFF\xFE\x01"));
    EXPECT_EQ(client.agreement(), ComPortClient::Agreement::Agreed);
    // The same again changes nothing and needs no reply.
    EXPECT_EQ(Feed(client, "\xFF\xFD,\xFF\xFB\x03"), "");
    // Options nobody asked for are refused.
    EXPECT_EQ(Hex(Feed(client, "\xFF\xFD\x18\xFF\xFB\x1F")), Hex("\xFF\xFC\x18\xFF\xFE\x1F"));
}

// A timing mark is asked afresh for every drain and answered WILL or WONT
// (ser2net: WONT at once); neither answer needs a reply.
TEST(ComPortClient, TimingMarksAreAskedAgainAndAgainWithoutReplies) {
    ComPortClient client(Options(9600, 'N', 8, 1, true));
    client.Greeting();
    for (const char* answer : {"\xFF\xFC\x06", "\xFF\xFB\x06", "\xFF\xFC\x06"}) {
        SCOPED_TRACE(Hex(answer));
        EXPECT_EQ(Hex(client.AcknowledgementRequest()), Hex("\xFF\xFD\x06"));
        EXPECT_EQ(Feed(client, answer), "");
    }
    EXPECT_EQ(Feed(client, "\xFF\xFC\x06"), "");  // a stray answer too
}

TEST(ComPortClient, ARefusedOptionIsARefusal) {
    for (const char* refusal : {"\xFF\xFE,", "\xFF\xFC,"}) {
        SCOPED_TRACE(Hex(refusal));
        ComPortClient client(Options(9600, 'N', 8, 1, true));
        client.Greeting();
        std::string reply = Feed(client, refusal);
        bool dont = refusal[1] == '\xFE';
        EXPECT_EQ(client.agreement(),
                  dont ? ComPortClient::Agreement::Refused : ComPortClient::Agreement::Waiting);
        EXPECT_EQ(reply, "");  // a refused request of ours gets no reply
    }
}

TEST(ComPortClient, RequestsTheLineTheOptionsGiveOnce) {
    struct Case {
        PortOptions options;
        std::string requests;
    };
    const Case cases[] = {
        {Options(9600, 'N', 8, 1, true),
         Sb("\x01\x00\x00\x25\x80"s) + Sb("\x02\x08") + Sb("\x03\x01") + Sb("\x04\x01") +
             Sb("\x05\x01") + Sb("\x05\x08") + Sb("\x05\x0C") + Sb("\x0A\x1E") + Sb("\x0B\x00"s)},
        // 65535 baud: the speed's 0xFF bytes are doubled inside the request.
        {Options(65535, 'E', 7, 2, false),
         Sb("\x01\x00\x00\xFF\xFF\xFF\xFF"s) + Sb("\x02\x07") + Sb("\x03\x03") + Sb("\x04\x02") +
             Sb("\x05\x01") + Sb("\x05\x08") + Sb("\x05\x0B") + Sb("\x0A\x1E") + Sb("\x0B\x00"s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.baud);
        ComPortClient client(c.options);
        EXPECT_EQ(Hex(client.Requests()), Hex(c.requests));
        EXPECT_EQ(client.Requests(), "");
    }
}

TEST(ComPortClient, AnswersAreMatchedByWhatTheyCarryInAnyOrder) {
    ComPortClient client(Options(9600, 'N', 8, 1, true));
    client.Greeting();
    Feed(client, "\xFF\xFD,");
    client.Requests();
    EXPECT_FALSE(client.SettingsAnswered());
    EXPECT_EQ(client.UnansweredSettings(), "the speed, the data size, the parity and the stop size");
    // Stop size and parity first, a control answer between, the speed last.
    Feed(client, Sb("h\x01") + Sb("g\x01") + Sb("i\x01") + Sb("f\x08"));
    EXPECT_FALSE(client.SettingsAnswered());
    EXPECT_EQ(client.UnansweredSettings(), "the speed");
    Feed(client, Sb("e\x00\x00\x25\x80"s));
    EXPECT_TRUE(client.SettingsAnswered());
    EXPECT_EQ(client.SettingsMismatch(), "");
    EXPECT_EQ(client.Summary(), "9600 8N1 set by the server; no flow control confirmed; DTR and RTS not answered");
    EXPECT_EQ(client.TakeControlNotes(), std::vector<std::string>{"no flow control confirmed"});
    // Late control answers: one note each, once; one answered otherwise.
    Feed(client, Sb("i\x08") + Sb("i\x0B"));
    EXPECT_EQ(client.TakeControlNotes(),
              (std::vector<std::string>{"DTR on confirmed", "asked for RTS off, the server answered RTS on"}));
    EXPECT_TRUE(client.TakeControlNotes().empty());
    EXPECT_EQ(client.Summary(), "9600 8N1 set by the server; no flow control and DTR on confirmed; asked for RTS off, "
                                "the server answered RTS on");
}

TEST(ComPortClient, SettingsAnsweredOtherwiseAreNamed) {
    struct Case {
        std::string answers;
        std::string mismatch;
    };
    const Case cases[] = {
        {Sb("e\x00\x00\x12\xC0"s), "the server answered 4800 baud to 9600 baud"},
        {Sb("f\x07") + Sb("g\x03"), "the server answered 7 data bits to 8 data bits and parity even to parity none"},
        {Sb("h\x02"), "the server answered 2 stop bits to 1 stop bit"},
        {Sb("e\x06"), "the server answered 0 baud to 9600 baud"},  // not a four-byte speed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mismatch);
        ComPortClient client(Options(9600, 'N', 8, 1, true));
        client.Greeting();
        Feed(client, "\xFF\xFD,");
        Feed(client, c.answers);
        EXPECT_EQ(client.SettingsMismatch(), c.mismatch);
    }
}

TEST(ComPortClient, LineStateNoticesReportLineErrorsOnce) {
    struct Case {
        uint8_t state;
        bool parityChecked;
        bool error;
    };
    const Case cases[] = {
        {0x08, false, true},   // framing
        {0x10, false, true},   // break
        {0x02, false, true},   // overrun
        {0x04, false, false},  // parity, not checked
        {0x04, true, true},    // parity, checked
        {0x61, false, false},  // data ready, transmitter empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        ComPortClient client(Options(9600, 'N', 8, 1, true, c.parityChecked));
        client.Greeting();
        Feed(client, "\xFF\xFD,");
        Feed(client, Sb(std::string("j") + char(c.state)));
        EXPECT_EQ(client.TakeLineError(), c.error);
        EXPECT_FALSE(client.TakeLineError());
    }
}

TEST(ComPortClient, NothingOfTheOptionCountsBeforeItIsAgreed) {
    ComPortClient client(Options(9600, 'N', 8, 1, true));
    client.Greeting();
    Feed(client, Sb("e\x00\x00\x25\x80"s) + Sb("j\x08"));
    EXPECT_EQ(client.UnansweredSettings(), "the speed, the data size, the parity and the stop size");
    EXPECT_FALSE(client.TakeLineError());
}

}  // namespace
}  // namespace qb::serial
