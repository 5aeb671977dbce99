// The tool's end of the serial line: a new pseudo-terminal or a given device.
//
// For a pseudo-terminal the tool keeps the slave side open itself, so the
// program may open and close it any number of times without the master ever
// seeing a hang-up. Because a pty's exclusive-use flag (TIOCEXCL) outlives the
// program's close while another descriptor stays open, the tool watches the
// slave's device node and clears the flag each time the program closes it;
// otherwise the program could not open the port a second time.
#pragma once

#include <termios.h>

#include <string>

namespace qb::board {

class Line {
public:
    Line() = default;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    ~Line();

    // A new pseudo-terminal with the line in raw mode.
    bool OpenPty(std::string& error);
    // A serial device, locked and set to raw 8N1 at baud; its settings are
    // given back by Close.
    bool OpenDevice(const std::string& path, int baud, std::string& error);
    // Opens the device again after it failed (unplugged adapter, hang-up).
    bool Reopen(std::string& error);
    void Close();

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    bool isPty() const { return pty_; }

    // The speed the line is set to (on a pty: by the program); -1 unknown.
    int Speed() const;

    // Readable when the program opened or closed the pty's slave; -1 for a device.
    int watchFd() const { return watch_; }
    void HandleWatch();
    // How many descriptors the program holds on the slave, as far as seen.
    int programOpens() const { return opens_; }

private:
    int fd_ = -1;
    int slave_ = -1;
    int watch_ = -1;
    bool pty_ = false;
    std::string path_;
    int baud_ = 0;
    termios saved_{};
    bool haveSaved_ = false;
    int opens_ = 0;
};

}  // namespace qb::board
