// The wire trace: what the program's ports sent and received, in the virtual
// boards' record form. Bytes are recorded where the channel layer hands them
// over (written by the caller, taken by the caller), notes from anywhere.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>

#include "platform/clock.h"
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

int64_t NowNs() { return clock::MonotonicNs(); }

int NumberFor(int err) {
    return err == EACCES || err == EPERM || err == EROFS ? kErrPermissionDenied
           : err == ENOENT || err == ENOTDIR             ? kErrPathNotFound
                                                         : kErrPathFileAccess;
}

// Opens the trace file for writing, refusing what a shared folder could hold
// in its place; truncates it only once it is known to be the program's to
// write. Returns the descriptor or raises.
int OpenTraceFile(const std::string& path, const std::function<std::string()>& messageFile) {
    auto refuse = [&](int number, const std::string& why) -> int {
        throw Error(number, "cannot use the trace file " + path + ": " + why);
    };
    // O_NOFOLLOW: a link, dangling or not, is refused, never followed.
    // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting.
    constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.c_str(), kFlags);
    // A new file is made only where nothing is; one made here and then
    // refused is removed again.
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
    }
    if (fd < 0) {
        int err = errno;
        if (err == ELOOP) return refuse(kErrPathFileAccess, "it is a symbolic link");
        if (err == ENXIO) return refuse(kErrPathFileAccess, "it is a FIFO, not a regular file");
        return refuse(NumberFor(err), std::strerror(err));
    }
    struct stat st {};
    std::string why;
    int number = kErrPathFileAccess;
    auto systemError = [&] {
        number = NumberFor(errno);
        why = std::strerror(errno);
    };
    if (::fstat(fd, &st) != 0) systemError();
    else if (!S_ISREG(st.st_mode)) why = S_ISFIFO(st.st_mode) ? "it is a FIFO, not a regular file" : "not a regular file";
    // Asked only now: a new trace file may be what the command line's file
    // name finds (typed in another case than an existing file).
    const std::string message = why.empty() && messageFile ? messageFile() : std::string();
    struct stat ms {};
    if (!message.empty() && ::stat(message.c_str(), &ms) == 0 && ms.st_dev == st.st_dev && ms.st_ino == st.st_ino)
        why = "it is the message file " + message;
    if (why.empty() && (::fcntl(fd, F_SETFL, 0) != 0 || ::ftruncate(fd, 0) != 0)) systemError();
    if (!why.empty()) {
        ::close(fd);
        if (created) ::unlink(path.c_str());
        return refuse(number, why);
    }
    return fd;
}

}  // namespace

void StartTrace(const std::string& path, const std::function<std::string()>& messageFile) {
    Trace& t = trace();
    std::lock_guard lock(t.mutex);
    t.recorder.Close();
    int fd = OpenTraceFile(path, messageFile);
    std::string why;
    if (!t.recorder.Adopt(fd, path, NowNs(), why, "trace file")) throw Error(NumberFor(errno), why);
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
