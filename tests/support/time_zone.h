// Local time in a chosen time zone, for tests of what the program writes in
// local time (the clock line, the report's times, the plain lines' stamps):
// on a machine whose local time is UTC, a time written in UTC by mistake
// cannot be told from a local one.
//
//   for (const ZoneCase& zone : kZones) {
//       ScopedTimeZone tz(zone);
//       ASSERT_TRUE(tz.Loaded()) << tz.Problem();
//       ...
//   }
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace qb::testing {

// A zone and its offsets east of UTC in seconds, in January and in July
// 2026, as the time-zone database gives them.
struct ZoneCase {
    const char* name;
    long januaryOffset;
    long julyOffset;
};

// Whole and half-hour offsets, east and west of UTC, with and without
// daylight saving time; and UTC itself.
inline constexpr ZoneCase kKolkata{"Asia/Kolkata", 5 * 3600 + 1800, 5 * 3600 + 1800};
inline constexpr ZoneCase kStJohns{"America/St_Johns", -(3 * 3600 + 1800), -(2 * 3600 + 1800)};
inline constexpr ZoneCase kBerlin{"Europe/Berlin", 3600, 2 * 3600};
inline constexpr ZoneCase kUtc{"UTC", 0, 0};
inline constexpr ZoneCase kZones[] = {kKolkata, kStJohns, kBerlin, kUtc};

// Sets TZ for the process (and tzset()) for the life of the object, then
// puts the previous zone back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const ZoneCase& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    // Whether the C library knows the zone: an unknown name reads as UTC
    // without any error, which would let UTC pass for local time.
    bool Loaded() const;
    // Why Loaded is false, for the failure message.
    std::string Problem() const;

private:
    ZoneCase zone_;
    std::optional<std::string> old_;
};

// The zone's offset east of UTC at `when`, seconds (tm_gmtoff).
long OffsetAt(std::time_t when);

// The local date and time of `when`, worked out from UTC and the offset
// rather than by localtime_r, so that it does not share a mistake with the
// code under test.
std::tm LocalFields(std::time_t when);

// 2026-01-15 and 2026-07-15, 12:00 UTC: one day in winter and one in summer.
inline constexpr std::time_t kJanuary2026 = 1768478400;
inline constexpr std::time_t kJuly2026 = 1784116800;

}  // namespace qb::testing
