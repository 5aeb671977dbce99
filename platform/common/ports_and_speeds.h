// The ports and speeds: the one table the switches, the window's boxes, the
// serial service's option text and the ports files all read.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qb::ports {

// The port names, in the order of the port box (list index 0, 1).
inline constexpr std::array<std::string_view, 2> kNames{"COM1", "COM2"};

// The speeds of the speed box and of the switches, in the box's order.
inline constexpr std::array<std::string_view, 6> kSpeedTexts{"300", "600", "1200", "2400", "4800", "9600"};
inline constexpr std::array<int, 6> kSpeeds{300, 600, 1200, 2400, 4800, 9600};

// The speeds the serial service also sets when its option text asks for
// them; no switch or box offers them.
inline constexpr std::array<int, 4> kFasterSpeeds{19200, 38400, 57600, 115200};

// What the window's boxes select when they are filled: "COM1" and "2400".
inline constexpr std::size_t kDefaultName = 0;
inline constexpr std::size_t kDefaultSpeed = 3;

// The index of `name` in kNames (as written, upper case), or -1.
constexpr int NameIndex(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return static_cast<int>(i);
    return -1;
}

// The index of `text` in kSpeedTexts, or -1.
constexpr int SpeedIndex(std::string_view text) {
    for (std::size_t i = 0; i < kSpeedTexts.size(); ++i)
        if (kSpeedTexts[i] == text) return static_cast<int>(i);
    return -1;
}

// A baud rate the serial service sets: one of kSpeeds or kFasterSpeeds.
constexpr bool IsServiceSpeed(int baud) {
    for (int s : kSpeeds)
        if (s == baud) return true;
    for (int s : kFasterSpeeds)
        if (s == baud) return true;
    return false;
}

// "COM1 and COM2", "300, 600, 1200, 2400, 4800 and 9600" (or, with `last`
// " or ", "COM1 or COM2"): a list in the words of the messages.
template <std::size_t N>
std::string InWords(const std::array<std::string_view, N>& items, std::string_view last = " and ") {
    std::string words;
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) words += i + 1 == N ? last : std::string_view(", ");
        words += items[i];
    }
    return words;
}

}  // namespace qb::ports
