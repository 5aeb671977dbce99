// The wire record: one time-stamped entry per chunk, flushed at once so the
// file is complete whenever the tool stops.
//
//   0.012345 > "<ID01>HELLO\r\n"     bytes the program sent
//   0.012400 < "<ID01>\r\n"          bytes the boards sent
//   0.012345 = speed 2400            line speed seen when data arrives
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace qb::board {

class Recorder {
public:
    ~Recorder();
    // Creates (truncates) the file; false with a message on failure.
    bool Open(const std::string& path, int64_t startNs, std::string& error);
    bool enabled() const { return file_ != nullptr; }

    void Bytes(int64_t nowNs, char direction, std::string_view bytes);
    void Speed(int64_t nowNs, int baud);
    void Close();

    // The reason recording stopped, once; empty otherwise.
    std::string TakeFailure() { return std::exchange(failure_, std::string()); }

private:
    void Stamp(int64_t nowNs);
    void Finish();

    FILE* file_ = nullptr;
    std::string path_;
    int64_t startNs_ = 0;
    std::string entry_;
    std::string failure_;
};

}  // namespace qb::board
