// Pacing one direction of the line at 10 bits per byte.
//
// The wire starts when bytes appear while it is idle; from then on byte n
// (counted from 0) has fully passed at start + (n + 1) * byteTime. The caller
// asks how many bytes may pass now, moves them, and reports the wire idle
// when it had fewer bytes than it could have moved.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qb::board {

class Pacer {
public:
    // 0 (or less) turns pacing off. A new speed restarts the wire.
    void SetBaud(int baud) {
        if (baud == baud_) return;
        baud_ = baud;
        byteNs_ = baud > 0 ? 10'000'000'000 / baud : 0;
        idle_ = true;
    }
    bool paced() const { return byteNs_ > 0; }
    bool idle() const { return idle_ || !paced(); }

    // Bytes (at most want) whose wire time has passed at nowNs.
    size_t Allowed(int64_t nowNs, size_t want) {
        if (!paced()) return want;
        if (idle_) {
            idle_ = false;
            startNs_ = nowNs;
            moved_ = 0;
        }
        const int64_t avail = (nowNs - startNs_) / byteNs_ - moved_;
        return avail <= 0 ? 0 : std::min(size_t(avail), want);
    }
    void Moved(size_t n) { moved_ += int64_t(n); }
    void GoIdle() { idle_ = true; }

    // When the next byte will have passed (meaningful while not idle).
    int64_t NextNs() const { return startNs_ + (moved_ + 1) * byteNs_; }

private:
    int baud_ = 0;
    int64_t byteNs_ = 0;
    bool idle_ = true;
    int64_t startNs_ = 0;
    int64_t moved_ = 0;
};

}  // namespace qb::board
