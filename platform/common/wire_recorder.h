// The wire record: one time-stamped entry per chunk, flushed at once so the
// file is complete whenever its writer stops. The virtual boards write it of
// their side of the line and the program (--trace) of its own, in the same
// form, so the two can be compared line by line.
//
//   0.012345 > "<ID01>HELLO\r\n"     bytes the program sent
//   0.012400 < "<ID01>\r\n"          bytes the boards sent
//   0.012345 = speed 2400            line speed seen when data arrives
//   0.000000 = port COM1 /dev/pts/3  any other note, as plain text
//
// Time stamps are seconds since the start with six decimals (microseconds).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace qb {

class WireRecorder {
public:
    ~WireRecorder();
    // Creates (truncates) the file; false with a message on failure, which
    // calls the file `what`.
    bool Open(const std::string& path, int64_t startNs, std::string& error, const char* what = "record file");
    // Records into `fd`, already opened for writing (and checked) by the
    // caller, and owned from here on; false with a message on failure.
    bool Adopt(int fd, const std::string& path, int64_t startNs, std::string& error, const char* what);
    bool enabled() const { return file_ != nullptr; }

    void Bytes(int64_t nowNs, char direction, std::string_view bytes);
    void Speed(int64_t nowNs, int baud);
    // A note: "= " and the text, bytes outside printable ASCII escaped.
    void Note(int64_t nowNs, std::string_view text);
    void Close();

    // The reason recording stopped, once; empty otherwise.
    std::string TakeFailure() { return std::exchange(failure_, std::string()); }

private:
    // What Open and Adopt both note once the file is in hand.
    void Begin(const std::string& path, int64_t startNs, const char* what);
    void Stamp(int64_t nowNs);
    void Finish();

    FILE* file_ = nullptr;
    std::string path_;
    std::string what_;
    int64_t startNs_ = 0;
    std::string entry_;
    std::string failure_;
};

}  // namespace qb
