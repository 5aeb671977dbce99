// What the program writes in local time, in zones east and west of UTC with
// whole and half-hour offsets: the report's ISO times and the plain lines'
// stamps. In UTC alone a time written in UTC by mistake would pass.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/run_report.h"
#include "support/time_zone.h"
#include "text/plain_lines.h"

namespace qb::testing {
namespace {

// Fixed instants, with the local date on another day than in UTC for some
// zones, and month and day that differ.
constexpr std::time_t k20260317T123456Z = 1773750896;
constexpr std::time_t k20260317T200000Z = 1773777600;
constexpr std::time_t k20260317T010000Z = 1773709200;
constexpr std::time_t k20260105T020000Z = 1767578400;

TEST(ReportTimes, AreLocalWithTheZonesOffset) {
    const struct {
        const ZoneCase& zone;
        std::time_t when;
        const char* text;
    } cases[] = {
        {kKolkata, k20260317T123456Z, "2026-03-17T18:04:56+05:30"},
        {kKolkata, k20260317T200000Z, "2026-03-18T01:30:00+05:30"},  // the next day there
        {kStJohns, k20260317T010000Z, "2026-03-16T22:30:00-02:30"},  // the day before, summer time
        {kStJohns, k20260105T020000Z, "2026-01-04T22:30:00-03:30"},
        {kBerlin, k20260317T123456Z, "2026-03-17T13:34:56+01:00"},
        {kBerlin, kJuly2026, "2026-07-15T14:00:00+02:00"},
        {kUtc, k20260317T123456Z, "2026-03-17T12:34:56+00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.zone.name << " at " << c.when);
        ScopedTimeZone tz(c.zone);
        ASSERT_TRUE(tz.Loaded()) << tz.Problem();
        EXPECT_EQ(IsoLocalTime(c.when), c.text);
    }
}

// The stamp a line gets is the local date and time of the moment it was
// written: that of `before` or of `after`, when a second boundary falls
// between ("2027-01-05 06:00:01 a line").
TEST(PlainLines, AreStampedWithTheLocalDateAndTime) {
    for (const ZoneCase& zone : kZones) {
        SCOPED_TRACE(zone.name);
        ScopedTimeZone tz(zone);
        ASSERT_TRUE(tz.Loaded()) << tz.Problem();
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* out = ::open_memstream(&buffer, &size);
        ASSERT_NE(out, nullptr);
        std::time_t before = std::time(nullptr);
        text::WriteLine(out, text::LineStart::Stamp, text::Priority::Warning, "a line");
        std::time_t after = std::time(nullptr);
        std::fclose(out);
        std::string line(buffer, size);
        std::free(buffer);

        auto stamp = [](std::time_t when) {
            std::tm t = LocalFields(when);
            char text[96];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                          t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
            return std::string(text);
        };
        ASSERT_EQ(line.size(), 27u) << line;
        EXPECT_EQ(line.substr(19), " a line\n");
        std::string written = line.substr(0, 19);
        EXPECT_TRUE(written == stamp(before) || written == stamp(after))
            << written << " is not the local time " << stamp(before);
    }
}

// Under systemd, JOURNAL_STREAM names the device and inode of the stream it
// connected; only when that is the descriptor written to do the lines carry
// their syslog priority instead of a stamp.
TEST(PlainLines, UnderTheJournalBeginWithTheirPriority) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    struct stat st {};
    ASSERT_EQ(::fstat(fileno(file), &st), 0);
    const std::string dev = std::to_string(st.st_dev), ino = std::to_string(st.st_ino);
    const struct {
        const char* name;
        std::string stream;
        bool set;
        text::LineStart start;
    } cases[] = {
        {"this stream", dev + ":" + ino, true, text::LineStart::Priority},
        {"another inode", dev + ":" + std::to_string(st.st_ino + 1), true, text::LineStart::Stamp},
        {"another device", std::to_string(st.st_dev + 1) + ":" + ino, true, text::LineStart::Stamp},
        {"trailing text", dev + ":" + ino + "x", true, text::LineStart::Stamp},
        {"not numbers", "journal", true, text::LineStart::Stamp},
        {"empty", "", true, text::LineStart::Stamp},
        {"not set", "", false, text::LineStart::Stamp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::LineStartFor(fileno(file), c.set ? c.stream.c_str() : nullptr), c.start);
    }
    std::fclose(file);

    text::WriteLine(out, text::LineStart::Priority, text::Priority::Error, "error 70: no");
    text::WriteLine(out, text::LineStart::Priority, text::Priority::Warning,
                    "line 2 (board 01): attempt 1 failed");
    text::WriteLine(out, text::LineStart::Priority, text::Priority::Info, "summary");
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size),
              "<3>error 70: no\n<4>line 2 (board 01): attempt 1 failed\n<6>summary\n");
    std::free(buffer);
}

}  // namespace
}  // namespace qb::testing
