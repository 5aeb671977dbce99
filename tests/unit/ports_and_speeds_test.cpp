// The table of ports and speeds that the switches, the boxes, the option
// text and the ports files share.
#include "platform/common/ports_and_speeds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace ports = qb::ports;

TEST(PortsAndSpeeds, EachSpeedTextIsItsBaudRate) {
    ASSERT_EQ(ports::kSpeedTexts.size(), ports::kSpeeds.size());
    for (std::size_t i = 0; i < ports::kSpeeds.size(); ++i) {
        EXPECT_EQ(ports::kSpeedTexts[i], std::to_string(ports::kSpeeds[i]));
        EXPECT_EQ(ports::SpeedIndex(ports::kSpeedTexts[i]), static_cast<int>(i));
        EXPECT_TRUE(ports::IsServiceSpeed(ports::kSpeeds[i]));
    }
    EXPECT_EQ(ports::kSpeedTexts[ports::kDefaultSpeed], "2400");
    EXPECT_EQ(ports::kNames[ports::kDefaultName], "COM1");
}

TEST(PortsAndSpeeds, LookUpsTakeTheTextAsWritten) {
    struct Case {
        const char* text;
        int name;
        int speed;
    } cases[] = {
        {"COM1", 0, -1}, {"COM2", 1, -1}, {"com1", -1, -1}, {"COM3", -1, -1}, {"COM1 ", -1, -1},
        {"300", -1, 0},  {"9600", -1, 5}, {"19200", -1, -1}, {"0300", -1, -1}, {"", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ports::NameIndex(c.text), c.name) << c.text;
        EXPECT_EQ(ports::SpeedIndex(c.text), c.speed) << c.text;
    }
    EXPECT_TRUE(ports::IsServiceSpeed(115200));
    EXPECT_FALSE(ports::IsServiceSpeed(110));
    EXPECT_FALSE(ports::IsServiceSpeed(0));
}

TEST(PortsAndSpeeds, ListsInTheWordsOfTheMessages) {
    EXPECT_EQ(ports::InWords(ports::kSpeedTexts), "300, 600, 1200, 2400, 4800 and 9600");
    EXPECT_EQ(ports::InWords(ports::kNames), "COM1 and COM2");
    EXPECT_EQ(ports::InWords(ports::kNames, " or "), "COM1 or COM2");
}

}  // namespace
