// The terminal input parser (TerminalInputParser, fed with what the terminal
// sends): whatever the bytes, it gives the same inputs however they are cut
// into reads, holds nothing once told that no more is coming, never gives
// more inputs than bytes, and gives only keys and presses the toolkit knows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/forms/terminal_input.h"

namespace {

using namespace qb::forms;
using qb::fuzz::Show;

// A description's table with sequences that overlap the common forms.
KeyTable Table() {
    return {{"\033[a", {kKeyUp, kShiftMask}},
            {"\033[7$", {kKeyHome, kShiftMask}},
            {"\033OA", {kKeyUp, 0}},
            {"\033[11^", {kKeyF1, kCtrlMask}}};
}

std::string Text(const std::vector<Input>& inputs) {
    std::string t;
    for (const Input& in : inputs) {
        t += std::to_string(int(in.type)) + ":" + std::to_string(in.code) + "/" + std::to_string(in.shift) +
             "@" + std::to_string(in.row) + "," + std::to_string(in.col) + " ";
    }
    return t;
}

// Inputs of `bytes` read in pieces of `piece` bytes (0: one read).
std::vector<Input> Run(std::string_view bytes, size_t piece, bool utf8) {
    TerminalInputParser parser(Table(), utf8);
    std::vector<Input> out;
    if (piece == 0) {
        parser.Feed(bytes, out);
    } else {
        for (size_t i = 0; i < bytes.size(); i += piece) parser.Feed(bytes.substr(i, piece), out);
    }
    parser.Expire(out);
    FUZZ_CHECK(!parser.Pending(), Show(bytes) + " left bytes held");
    return out;
}

void CheckInput(const Input& in, std::string_view bytes) {
    const int known = kShiftMask | kCtrlMask | kAltMask;
    FUZZ_CHECK((in.shift & ~known) == 0, Show(bytes) + " gave shift " + std::to_string(in.shift));
    if (in.type == Input::Type::Mouse) {
        FUZZ_CHECK(in.code == 1 && in.row >= 0 && in.col >= 0, Show(bytes) + " gave " + Text({in}));
        return;
    }
    FUZZ_CHECK(in.type == Input::Type::Key, Show(bytes) + " gave " + Text({in}));
    const bool character = in.code > 0 && in.code < 256;
    const bool named = in.code >= kKeyUp && in.code <= kKeyF12;
    FUZZ_CHECK(character || named, Show(bytes) + " gave key " + std::to_string(in.code));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the locale's kind and the size of the reads.
    const bool utf8 = (data[0] & 1) != 0;
    const size_t piece = size_t(data[0] >> 1) % 8 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::vector<Input> whole = Run(bytes, 0, utf8);
    FUZZ_CHECK(whole.size() <= bytes.size(), Show(bytes) + " gave more inputs than bytes");
    for (const Input& in : whole) CheckInput(in, bytes);
    const std::vector<Input> cut = Run(bytes, piece, utf8);
    FUZZ_CHECK(Text(cut) == Text(whole), Show(bytes) + " in pieces of " + std::to_string(piece) + " gave " +
                                             Text(cut) + "instead of " + Text(whole));
    return 0;
}
