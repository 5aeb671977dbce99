/*
 * Sets the process-wide TZ for as long as an object lives and reads the C library's offsets back
 * to check that it took effect. Loaded, Problem and LocalFields all rest on OffsetAt, which
 * answers for whichever zone is set at the time.
 */
#include "support/time_zone.h"

#include <stdlib.h>

namespace qb::testing {

ScopedTimeZone::ScopedTimeZone(const ZoneCase& zone) : zone_(zone) {
    // Without a previous TZ old_ stays empty, and the destructor unsets the variable instead of
    // leaving it set to "".
    if (const char* old = ::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone.name, 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

bool ScopedTimeZone::Loaded() const {
    return OffsetAt(kJanuary2026) == zone_.januaryOffset && OffsetAt(kJuly2026) == zone_.julyOffset;
}

std::string ScopedTimeZone::Problem() const {
    auto pair = [](long january, long july) {
        return std::to_string(january) + " and " + std::to_string(july) + " s";
    };
    return std::string("the zone ") + zone_.name + " gives offsets " +
           pair(OffsetAt(kJanuary2026), OffsetAt(kJuly2026)) + " instead of " +
           pair(zone_.januaryOffset, zone_.julyOffset) +
           ": is the time-zone database (Debian: tzdata) installed?";
}

long OffsetAt(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    return local.tm_gmtoff;
}

std::tm LocalFields(std::time_t when) {
    // In Asia/Kolkata 12:00 UTC moves on by 19800 s, and gmtime_r then reads 17:30.
    std::time_t shifted = when + OffsetAt(when);
    std::tm fields{};
    ::gmtime_r(&shifted, &fields);
    return fields;
}

}  // namespace qb::testing
