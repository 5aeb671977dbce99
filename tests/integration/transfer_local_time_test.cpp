// The clock line a transfer sends and the window's clock, in zones east and
// west of UTC with whole and half-hour offsets: both show the local time, so
// that the boards and the operator see the time of the place they are in.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <regex>
#include <string>

#include "platform/forms.h"
#include "support/time_zone.h"
#include "support/transfer_fixture.h"
#include "ui/main_window.h"
#include "ui/main_window_handlers.h"
#include "ui/windows.h"

namespace qb::testing {
namespace {

// "<Tyymmddwhhmmss>" and CR LF as the fields of the time it gives, or
// nullopt when the line has another shape.
std::optional<std::tm> ClockLineFields(const std::string& line) {
    static const std::regex shape(
        "<T([0-9]{2})([0-9]{2})([0-9]{2})([0-9])([0-9]{2})([0-9]{2})([0-9]{2})>\r\n");
    std::smatch m;
    if (!std::regex_match(line, m, shape)) return std::nullopt;
    auto n = [&](int i) { return std::stoi(m[i].str()); };
    std::tm t{};
    t.tm_year = n(1);  // two digits only
    t.tm_mon = n(2) - 1;
    t.tm_mday = n(3);
    t.tm_wday = n(4);
    t.tm_hour = n(5);
    t.tm_min = n(6);
    t.tm_sec = n(7);
    return t;
}

bool SameClockFields(const std::tm& line, std::time_t when) {
    std::tm local = LocalFields(when);
    return line.tm_year == local.tm_year % 100 && line.tm_mon == local.tm_mon &&
           line.tm_mday == local.tm_mday && line.tm_wday == local.tm_wday && line.tm_hour == local.tm_hour &&
           line.tm_min == local.tm_min && line.tm_sec == local.tm_sec;
}

class LocalTime : public TransferFixture {};

// The first line on the wire carries the local date, weekday and time of
// the moment it was sent (either side of a second boundary).
TEST_F(LocalTime, TheClockLineCarriesTheLocalTime) {
    for (const ZoneCase& zone : kZones) {
        SCOPED_TRACE(zone.name);
        ScopedTimeZone tz(zone);
        ASSERT_TRUE(tz.Loaded()) << tz.Problem();
        fake->lines.clear();
        forms::headless::ClearMessageBoxes();
        UseMessageFile("<ID01>A\r\n");
        std::time_t before = std::time(nullptr);
        RunTransfer();
        std::time_t after = std::time(nullptr);
        ASSERT_EQ(fake->lines.size(), 2u);
        std::optional<std::tm> sent = ClockLineFields(fake->lines[0]);
        ASSERT_TRUE(sent) << "not a clock line: " << fake->lines[0];
        std::tm local = LocalFields(before);
        EXPECT_TRUE(SameClockFields(*sent, before) || SameClockFields(*sent, after))
            << fake->lines[0] << " is not the local time " << std::asctime(&local);
    }
}

// The window's caption shows the local date and time.
TEST_F(LocalTime, TheWindowsClockShowsTheLocalTime) {
    for (const ZoneCase& zone : kZones) {
        SCOPED_TRACE(zone.name);
        ScopedTimeZone tz(zone);
        ASSERT_TRUE(tz.Loaded()) << tz.Problem();
        forms::Ctl window{MainWindow(), 0};
        forms::SetCaption(window, "Quillbeam");
        forms::EventArgs args;
        args.window = MainWindow();
        std::time_t before = std::time(nullptr);
        LoadedMainWindow()->CaptionClockTick(args);
        std::time_t after = std::time(nullptr);
        std::string shown = forms::Caption(window);
        EXPECT_TRUE(shown == NextClockCaption("", LocalFields(before)) ||
                    shown == NextClockCaption("", LocalFields(after)))
            << shown;
    }
}

}  // namespace
}  // namespace qb::testing
