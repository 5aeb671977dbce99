// Pseudo-terminal pairs for tests that drive the serial service (or anything
// else that talks to a serial device) from the far end of the line.
//
//   qb::test::PtyPair pty;                          // raw, slave held open
//   qb::test::ScopedEnv com1("QUILLBEAM_COM1", pty.slavePath());
//   qb::serial::ComOpen("COM1:9600,N,8,1,BIN,CD0,CS0,DS0,OP0,RS,TB1024,RB1024", 1);
//   pty.Write("hello");                             // arrives at the port
//   std::string got = pty.Read(5);                  // what the port sent
//
// Every wait is bounded by a time-out, so a test that goes wrong fails
// instead of hanging.
#pragma once

#include <termios.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qb::test {

class PtyPair {
public:
    // Opens a pair and sets the slave side raw (no echo, no line editing).
    // With holdSlave the pair keeps a descriptor of the slave open itself, so
    // the master does not see a hang-up while nobody else has the slave open
    // (the bytes a port sent just before it closed can still be read); it
    // never reads from it.
    explicit PtyPair(bool holdSlave = true);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master() const { return master_; }        // non-blocking
    const std::string& slavePath() const { return slavePath_; }
    int heldSlave() const { return slave_; }        // -1 without holdSlave

    // Writes all of `bytes` to the master; false when the slave side did not
    // take them within timeoutMs or the pair is closed.
    bool Write(std::string_view bytes, int timeoutMs = 5000);
    // Reads from the master until n bytes have come or timeoutMs has passed;
    // returns what came (fewer than n bytes on a time-out or a hang-up).
    std::string Read(std::size_t n, int timeoutMs = 5000);
    // Reads what arrives until nothing more comes for quietMs (in all at most
    // timeoutMs).
    std::string ReadAvailable(int quietMs = 50, int timeoutMs = 5000);
    // Waits up to timeoutMs for the master to become readable.
    bool WaitReadable(int timeoutMs);

    // The slave's line settings as the far end sees them (tcgetattr on the master).
    termios Settings() const;
    // Bytes written by the master but not yet read on the slave side (needs holdSlave).
    int SlaveInputPending() const;

    // The far end goes away: the slave side sees a hang-up.
    void CloseMaster();
    void ReleaseSlave();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// Sets (or with nullopt unsets) an environment variable for the life of the
// object, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace qb::test
