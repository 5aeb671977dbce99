// A scripted RFC 2217 port server on a loopback port, for what ser2net
// cannot be made to do: answer a speed or a frame other than the one asked,
// report line errors, answer the control requests late, or stay silent.
// It takes one connection, parses the Telnet stream by itself (so that the
// service's own decoder is not what checks it) and keeps the data bytes it
// received.
//
// Its thread serves the connection until the object goes; every wait in it
// is bounded by the destructor's stop signal.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace qb::testing {

struct ComPortScript {
    bool agree = true;             // DO COM-PORT-OPTION; false: DONT
    bool silent = false;           // says nothing at all
    uint32_t answerBaud = 0;       // the speed answered; 0: the one asked
    int answerDataSize = 0;        // the data size answered; 0: the one asked
    bool answerControls = false;   // answer flow control, DTR and RTS as asked
    int controlDelayMs = 0;        // ... this long after the requests
    // A NOTIFY-LINESTATE sent once the first data byte has come, and right
    // behind it (so that the notice is known to have arrived) these data bytes.
    uint8_t lineStateAfterData = 0;
    std::string dataAfterLineState = "ok";
    // Once the first data byte has come, reads nothing more for this long, so
    // that what the client sends piles up in the sockets.
    int stallAfterDataMs = 0;
    // Sends data bytes as fast as the connection takes them from the start,
    // and never answers the COM-PORT-OPTION.
    bool floodWithoutAgreeing = false;
};

class FakeComPortServer {
public:
    explicit FakeComPortServer(ComPortScript script);
    ~FakeComPortServer();
    FakeComPortServer(const FakeComPortServer&) = delete;
    FakeComPortServer& operator=(const FakeComPortServer&) = delete;

    // "rfc2217://127.0.0.1:PORT".
    std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    // Data bytes received so far, unescaped.
    std::string Received();
    // Times its Telnet parser saw IAC followed by a data byte (below 240),
    // which no client may send: half of a doubled 0xFF lost.
    int StrayIacs();
    // Data bytes it has flooded so far (floodWithoutAgreeing).
    std::size_t Flooded();

private:
    void Serve();
    void Handle(const std::string& sub);
    void SendRaw(const std::string& bytes);

    const ComPortScript script_;
    int listenFd_ = -1;
    int stopFd_ = -1;
    int port_ = 0;
    int client_ = -1;
    std::mutex m_;
    std::string received_;
    std::string answers_;          // to what came in the piece being read
    std::string pendingControls_;  // answers due controlDelayMs after the requests
    int64_t controlsDueMs_ = -1;
    bool lineStateSent_ = false;
    int strayIacs_ = 0;
    std::size_t flooded_ = 0;
    void Flood(int fd);
    std::thread thread_;
};

}  // namespace qb::testing
