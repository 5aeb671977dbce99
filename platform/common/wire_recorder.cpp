#include "platform/common/wire_recorder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/common/escape.h"

namespace qb {

WireRecorder::~WireRecorder() { Close(); }

bool WireRecorder::Open(const std::string& path, int64_t startNs, std::string& error, const char* what) {
    file_ = std::fopen(path.c_str(), "we");
    if (!file_) {
        int err = errno;
        error = std::string("cannot create the ") + what + " " + path + ": " + std::strerror(err);
        errno = err;
        return false;
    }
    Begin(path, startNs, what);
    return true;
}

bool WireRecorder::Adopt(int fd, const std::string& path, int64_t startNs, std::string& error, const char* what) {
    file_ = fdopen(fd, "w");
    if (!file_) {
        int err = errno;
        ::close(fd);
        error = std::string("cannot use the ") + what + " " + path + ": " + std::strerror(err);
        errno = err;
        return false;
    }
    Begin(path, startNs, what);
    return true;
}

void WireRecorder::Begin(const std::string& path, int64_t startNs, const char* what) {
    path_ = path;
    what_ = what;
    startNs_ = startNs;
    entry_.reserve(4096);
}

void WireRecorder::Stamp(int64_t nowNs) {
    // Whole microseconds, rounded down: 12,345,678 ns after the start is stamped 0.012345. A time
    // before the start counts as zero.
    int64_t us = (nowNs - startNs_) / 1000;
    if (us < 0) us = 0;
    char stamp[40];
    const int n = std::snprintf(stamp, sizeof stamp, "%lld.%06lld", static_cast<long long>(us / 1'000'000),
                                static_cast<long long>(us % 1'000'000));
    // Replaces the previous entry, so Stamp must come before anything is appended.
    entry_.assign(stamp, size_t(n));
}

void WireRecorder::Bytes(int64_t nowNs, char direction, std::string_view bytes) {
    if (!file_ || bytes.empty()) return;
    Stamp(nowNs);
    entry_ += ' ';
    entry_ += direction;
    entry_ += " \"";
    AppendEscaped(entry_, bytes, true);
    entry_ += "\"\n";
    Finish();
}

void WireRecorder::Speed(int64_t nowNs, int baud) {
    if (!file_) return;
    Stamp(nowNs);
    entry_ += " = speed ";
    entry_ += baud >= 0 ? std::to_string(baud) : std::string("unknown");
    entry_ += '\n';
    Finish();
}

void WireRecorder::Note(int64_t nowNs, std::string_view text) {
    if (!file_) return;
    Stamp(nowNs);
    entry_ += " = ";
    AppendEscaped(entry_, text, false);
    entry_ += '\n';
    Finish();
}

void WireRecorder::Finish() {
    // The flush is checked too, since a full disk may show only when buffered data is written out.
    if (std::fwrite(entry_.data(), 1, entry_.size(), file_) == entry_.size() && std::fflush(file_) == 0) {
        return;
    }
    // A record with holes would mislead: stop recording and say why once.
    failure_ = "writing the " + what_ + " " + path_ + " failed (" + std::strerror(errno) +
               "); recording stopped";
    std::fclose(file_);
    file_ = nullptr;
}

void WireRecorder::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

}  // namespace qb
