// The wire trace: what the program's ports sent and received, in the virtual
// boards' record form. Bytes are recorded where the channel layer hands them
// over (written by the caller, taken by the caller), notes from anywhere.
#include <time.h>

#include <cerrno>
#include <mutex>

#include "platform/common/wire_recorder.h"
#include "platform/errors.h"
#include "platform/serial.h"
#include "platform/serial/trace.h"

namespace qb::serial {
namespace {

struct Trace {
    std::mutex mutex;
    WireRecorder recorder;
};

Trace& trace() {
    static Trace t;
    return t;
}

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

void StartTrace(const std::string& path) {
    Trace& t = trace();
    std::lock_guard lock(t.mutex);
    t.recorder.Close();
    std::string why;
    if (!t.recorder.Open(path, NowNs(), why, "trace file")) {
        int err = errno;
        int number = err == EACCES || err == EPERM || err == EROFS ? kErrPermissionDenied
                     : err == ENOENT || err == ENOTDIR             ? kErrPathNotFound
                                                                   : 75;
        throw Error(number, why);
    }
}

void StopTrace() {
    Trace& t = trace();
    std::lock_guard lock(t.mutex);
    t.recorder.Close();
}

std::string TakeTraceFailure() {
    Trace& t = trace();
    std::lock_guard lock(t.mutex);
    return t.recorder.TakeFailure();
}

bool TraceStarted() {
    Trace& t = trace();
    std::lock_guard lock(t.mutex);
    return t.recorder.enabled();
}

void TraceNote(std::string_view text) {
    Trace& t = trace();
    std::lock_guard lock(t.mutex);
    t.recorder.Note(NowNs(), text);
}

void TraceBytes(char direction, std::string_view bytes) {
    Trace& t = trace();
    std::lock_guard lock(t.mutex);
    t.recorder.Bytes(NowNs(), direction, bytes);
}

}  // namespace qb::serial
