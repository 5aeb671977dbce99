// The program's elapsed-time clock.
//
// Every wait, time-out and timer reads this clock, never the wall clock, so
// waits run steadily across midnight and tests can replace it by a manual
// clock that only moves when told to (long time-out sequences run instantly).
#pragma once

#include <cstdint>

namespace qb::clock {

// Milliseconds on the monotonic clock (or the manual clock while installed).
int64_t NowMs();

// Manual clock for tests: while installed, NowMs() returns the manual time,
// and waits that would sleep advance it instead (see SleepUntilMs).
void UseManual(int64_t startMs = 1'000'000);
void UseReal();
bool IsManual();
void AdvanceMs(int64_t ms);
void SetMs(int64_t ms);

// Manual clock: a source of an earlier wake-up time (for example when a fake
// device has bytes scheduled). Waits on the manual clock stop there instead
// of jumping to their own deadline. nullptr removes it.
using WakeSource = int64_t (*)();
void SetManualWakeSource(WakeSource source);
// The time a manual-clock wait for `deadlineMs` moves the clock to.
int64_t ManualWakeTime(int64_t deadlineMs);

// Sleep until NowMs() >= deadline, or until fd (when >= 0) is readable.
// Returns true when fd became readable. On the manual clock a sleep with no
// ready descriptor moves the clock to the deadline at once; fd is still
// checked without blocking first.
bool SleepUntilMs(int64_t deadlineMs, int fd = -1);

}  // namespace qb::clock
