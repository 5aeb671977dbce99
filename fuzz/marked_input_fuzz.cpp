// The decoder of the kernel's error-marked input (serial::DecodeMarked, on
// every byte a local port receives). However the stream is cut into reads,
// the data bytes and the count of bytes received in error are those of a
// plain reading of the marking rules over the whole stream; a read never
// writes more than one byte past its own length into `out`.
//
// Input: byte 0 says where the reads are cut (a bit per byte, cycling); the
// rest is what the device gave.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/serial/line_codec.h"

namespace {

using qb::fuzz::Show;

struct Decoded {
    std::string data;
    std::size_t marked = 0;
};

// The marking rules read byte by byte: 0xFF 0xFF is a data 0xFF, 0xFF 0x00 x
// a byte x received in error, 0xFF y (any other y) the data bytes 0xFF and
// y. An escape not complete at the end gives nothing yet.
Decoded ByTheRules(std::string_view in) {
    Decoded d;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (static_cast<uint8_t>(in[i]) != 0xFF) {
            d.data += in[i];
        } else if (i + 1 == in.size()) {
            break;
        } else if (in[i + 1] == '\0') {
            if (i + 2 == in.size()) break;
            ++d.marked;
            i += 2;
        } else {
            d.data += '\xFF';
            if (static_cast<uint8_t>(in[i + 1]) != 0xFF) d.data += in[i + 1];
            ++i;
        }
    }
    return d;
}

Decoded InReads(std::string_view in, uint8_t cuts) {
    Decoded d;
    qb::serial::MarkState state;
    std::size_t start = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const bool cut = (cuts >> (i % 8)) & 1;
        if (!cut && i + 1 != in.size()) continue;
        const std::size_t n = i + 1 - start;
        // Exactly the room the decoder asks for, so that a byte more is an overflow.
        auto out = std::make_unique<uint8_t[]>(n + 1);
        const std::size_t w = qb::serial::DecodeMarked(
            state, reinterpret_cast<const uint8_t*>(in.data()) + start, n, out.get(), &d.marked);
        FUZZ_CHECK(w <= n + 1, Show(in.substr(start, n)) + " gave " + std::to_string(w) + " bytes");
        d.data.append(reinterpret_cast<const char*>(out.get()), w);
        start = i + 1;
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return -1;
    const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Decoded want = ByTheRules(in);
    for (uint8_t cuts : {uint8_t(0), data[0], uint8_t(0xFF)}) {
        const Decoded got = InReads(in, cuts);
        const std::string about = Show(in.substr(0, 200)) + " read with cuts " + std::to_string(cuts);
        FUZZ_CHECK(got.data == want.data, about + ": data " + Show(got.data.substr(0, 200)) + " instead of " +
                                              Show(want.data.substr(0, 200)));
        FUZZ_CHECK(got.marked == want.marked, about + ": " + std::to_string(got.marked) +
                                                  " marked instead of " + std::to_string(want.marked));
    }
    return 0;
}
