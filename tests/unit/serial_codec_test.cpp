// The device-free parts of the serial service: the decoder of error-marked
// input, the receive queue's once-only errors, line timing and watched lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/serial/line_codec.h"

namespace qb::serial {
namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
    Bytes data;
    std::size_t marked = 0;
};

// Feeds `in` to the decoder in chunks of `chunk` bytes (escapes split anywhere).
Decoded Decode(const Bytes& in, std::size_t chunk) {
    MarkState state;
    Decoded out;
    for (std::size_t at = 0; at < in.size(); at += chunk) {
        std::size_t n = std::min(chunk, in.size() - at);
        Bytes chunkIn(in.begin() + long(at), in.begin() + long(at + n));
        Bytes chunkOut(n + 1);  // exactly the room the decoder may use
        std::size_t w = DecodeMarked(state, chunkIn.data(), n, chunkOut.data(), &out.marked);
        out.data.insert(out.data.end(), chunkOut.begin(), chunkOut.begin() + long(w));
    }
    return out;
}

std::string Hex(const Bytes& b) {
    std::string s;
    char tmp[4];
    for (uint8_t c : b) {
        snprintf(tmp, sizeof tmp, "%02X ", c);
        s += tmp;
    }
    return s;
}

TEST(SerialMarkDecoder, Table) {
    struct Case {
        Bytes in;
        Bytes data;
        std::size_t marked;
    };
    const Case cases[] = {
        {{}, {}, 0},
        {{'a', 'b', 0x00, 0x1A, '\r', '\n'}, {'a', 'b', 0x00, 0x1A, '\r', '\n'}, 0},
        {{0xFF, 0xFF}, {0xFF}, 0},                                      // a data 0xFF
        {{0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF}, 0},
        {{'a', 0xFF, 0x00, 'x', 'b'}, {'a', 'b'}, 1},                   // framing or parity error on 'x'
        {{0xFF, 0x00, 0x00}, {}, 1},                                    // break
        {{0xFF, 0x00, 0xFF, 0xFF, 0xFF}, {0xFF}, 1},                    // error on a 0xFF, then a data 0xFF
        {{0xFF, 0x00, 0x00, 0xFF, 0x00, 'q', 'z'}, {'z'}, 2},
        {{0xFF, 'a'}, {0xFF, 'a'}, 0},                                  // not an escape: passed as it came
        {{0xFE, 0x01, 0x7F, 0x80}, {0xFE, 0x01, 0x7F, 0x80}, 0},
    };
    for (const auto& c : cases) {
        for (std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(64)}) {
            Decoded got = Decode(c.in, chunk);
            EXPECT_EQ(got.data, c.data) << "input " << Hex(c.in) << "in chunks of " << chunk
                                        << " gave " << Hex(got.data);
            EXPECT_EQ(got.marked, c.marked) << "input " << Hex(c.in) << "in chunks of " << chunk;
        }
    }
}

TEST(SerialMarkDecoder, AllByteValuesSurviveTheEscaping) {
    Bytes in, want;
    for (int i = 0; i < 256; ++i) {
        want.push_back(uint8_t(i));
        in.push_back(uint8_t(i));
        if (i == 0xFF) in.push_back(0xFF);
    }
    for (std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(256)}) {
        Decoded got = Decode(in, chunk);
        EXPECT_EQ(got.data, want) << "chunks of " << chunk;
        EXPECT_EQ(got.marked, 0u);
    }
}

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(SerialReceiveQueue, OverflowIsReportedOnceWithoutTakingAByte) {
    ReceiveQueue q(4);
    EXPECT_FALSE(q.Readable());
    EXPECT_EQ(q.Push(U("abc"), 3), 0u);
    EXPECT_EQ(q.Push(U("def"), 3), 2u);  // "ef" dropped
    EXPECT_EQ(q.count(), 4u);
    EXPECT_EQ(q.TakeError(), kErrCommBufferOverflow);
    EXPECT_EQ(q.count(), 4u);
    EXPECT_EQ(q.TakeError(), 0);
    EXPECT_EQ(q.Take(4), "abcd");
    EXPECT_FALSE(q.Readable());
    EXPECT_EQ(q.Push(U("gh"), 2), 0u);  // reading goes on
    EXPECT_EQ(q.Take(2), "gh");
}

TEST(SerialReceiveQueue, LineErrorComesBeforeOverflowAndEachOnce) {
    ReceiveQueue q(2);
    q.NoteLineError();
    EXPECT_TRUE(q.Readable());  // an error alone makes the queue readable
    q.Push(U("xyz"), 3);
    q.NoteLineError();  // a second error before the report is still one report
    EXPECT_EQ(q.TakeError(), kErrDeviceIOError);
    EXPECT_EQ(q.TakeError(), kErrCommBufferOverflow);
    EXPECT_EQ(q.TakeError(), 0);
    EXPECT_EQ(q.Take(2), "xy");
    q.NoteLineError();
    q.Clear();
    EXPECT_FALSE(q.Readable());
    EXPECT_EQ(q.TakeError(), 0);
}

TEST(SerialReceiveQueue, WrapsAroundInOrder) {
    ReceiveQueue q(5);
    std::string all;
    std::string taken;
    for (int round = 0; round < 20; ++round) {
        std::string chunk = {char('a' + round % 26), char('A' + round % 26), char('0' + round % 10)};
        all += chunk;
        ASSERT_EQ(q.Push(U(chunk.c_str()), 3), 0u);
        taken += q.Take(q.count() >= 4 ? 4 : q.count());
    }
    taken += q.Take(q.count());
    EXPECT_EQ(taken, all);
}

TEST(SerialLineTiming, WireTime) {
    PortOptions o;
    o.baud = 2400;  // 8N1: 10 bits a character, 240 characters a second
    EXPECT_EQ(BitsPerCharacter(o), 10);
    EXPECT_EQ(WireTimeMs(o, 240), 1000);
    EXPECT_EQ(WireTimeMs(o, 1), 5);  // 4.17 ms rounds up
    EXPECT_EQ(WireTimeMs(o, 0), 0);
    o.parity = 'E';
    o.dataBits = 7;
    o.stopBits = 2;
    EXPECT_EQ(BitsPerCharacter(o), 11);
    o.baud = 300;
    EXPECT_EQ(WireTimeMs(o, 1024), 37547);
}

TEST(SerialModemLines, WatchedLineTimeouts) {
    struct Case {
        int cd, cs, ds;
        ModemLines lines;
        int want;
    };
    const Case cases[] = {
        {0, 0, 0, {false, false, false}, -1},   // nothing watched: all lines may be down
        {0, 1000, 0, {false, true, false}, -1}, // CTS watched and up
        {0, 1000, 0, {true, false, true}, 1000},
        {50, 1000, 200, {false, false, false}, 50},  // the shortest of the lines down
        {50, 1000, 200, {true, false, false}, 200},
        {50, 1000, 200, {true, true, true}, -1},
        {0, 0, 300, {true, true, false}, 300},
    };
    for (const auto& c : cases) {
        PortOptions o;
        o.cdTimeoutMs = c.cd;
        o.csTimeoutMs = c.cs;
        o.dsTimeoutMs = c.ds;
        EXPECT_EQ(MissingLineTimeoutMs(o, c.lines), c.want)
            << "CD" << c.cd << " CS" << c.cs << " DS" << c.ds << " lines " << c.lines.carrierDetect
            << c.lines.clearToSend << c.lines.dataSetReady;
        EXPECT_EQ(WatchesLines(o), c.cd + c.cs + c.ds > 0);
    }
}

}  // namespace
}  // namespace qb::serial
