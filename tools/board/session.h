// One run of the board tool: opens the line, prints the port, serves the
// boards until told to stop, prints the final listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/board/boards.h"
#include "tools/board/line.h"
#include "tools/board/listing.h"
#include "tools/board/options.h"
#include "tools/board/pacer.h"
#include "tools/board/port_link.h"
#include "platform/common/wire_recorder.h"

namespace qb::board {

class Session {
public:
    explicit Session(const Options& options);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // Exit status: 0 after a normal stop, 1 when the line or the record could
    // not be opened.
    int Run();

private:
    bool Start();
    void Loop();
    bool ReadLine(int64_t nowNs);
    void WriteLine(int64_t nowNs);
    void LineFailed(int64_t nowNs, int err);
    void Retry(int64_t nowNs);
    void LimitOutput();
    bool IsIdle() const;
    int64_t NextDeadline() const;
    std::string Header() const;

    const Options& options_;
    Line line_;
    PortLink link_;  // after line_: removed before the line closes
    BoardLine boards_;
    WireRecorder recorder_;
    Listing listing_;
    Pacer inPace_;
    Pacer outPace_;

    std::vector<char> buffer_;
    std::string out_;           // bytes the boards send, from outPos_ on
    size_t outPos_ = 0;
    bool outBlocked_ = false;   // the kernel took no more; wait for POLLOUT
    uint64_t outDropped_ = 0;
    bool inThrottled_ = false;  // bytes are waiting; the wire lets the next pass at inPace_.NextNs()
    int64_t retryAtNs_ = 0;     // the line failed: leave it alone until then
    bool lineDown_ = false;

    int signalFd_ = -1;
    bool stop_ = false;
    int64_t startNs_ = 0;
    int64_t lastByteNs_ = 0;    // 0: no byte yet
    int lastSpeed_ = -2;        // never a real value: the first data records the speed
};

}  // namespace qb::board
