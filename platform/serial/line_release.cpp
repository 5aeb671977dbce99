#include "platform/serial/line_release.h"

#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>

#include "platform/serial.h"

namespace qb::serial {
namespace {

// One place per channel. A place holds its descriptor plus one, so that the
// zero-initialised array means "nothing noted" without a constructor to run.
std::atomic<int> gLines[kMaxChannel];
static_assert(std::atomic<int>::is_always_lock_free, "read from signal handlers");

}  // namespace

void NoteOpenLine(int fd) {
    for (std::atomic<int>& place : gLines) {
        int empty = 0;
        if (place.compare_exchange_strong(empty, fd + 1)) return;
    }
}

void ForgetOpenLine(int fd) {
    for (std::atomic<int>& place : gLines) {
        int noted = fd + 1;
        if (place.compare_exchange_strong(noted, 0)) return;
    }
}

void DropOpenLines() {
    const int savedErrno = errno;
    for (const std::atomic<int>& place : gLines) {
        const int noted = place.load();
        if (noted == 0) continue;
        int lines = TIOCM_DTR | TIOCM_RTS;
        ioctl(noted - 1, TIOCMBIC, &lines);
    }
    errno = savedErrno;
}

}  // namespace qb::serial
