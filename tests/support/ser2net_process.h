// ser2net, the network serial server, as a child process of a test or a
// benchmark: its serial side on devices the caller names (usually the
// virtual boards' pseudo-terminals), its network side on free loopback TCP
// ports, with a configuration written here.
//
//   qb::testing::BoardProcess board;  board.Start();
//   qb::testing::Ser2netProcess server;
//   ASSERT_TRUE(server.Start({{board.port()}})) << server.error();
//   qb::test::ScopedEnv com1("QUILLBEAM_COM1", server.Url(0));  // rfc2217://127.0.0.1:PORT
//
// Every wait is bounded; the destructor kills a server still running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/board_process.h"

namespace qb::testing {

// One network port of the server and the serial device behind it.
struct Ser2netPort {
    explicit Ser2netPort(std::string path, bool telnet = true) : device(std::move(path)), rfc2217(telnet) {}

    std::string device;                // the serial device (a board's PORT path)
    bool rfc2217 = true;               // Telnet with the COM-PORT-OPTION; false: raw TCP
    std::string settings = "9600n81";  // the device's line until a client sets it
    // Connection options, "name: value" ("kickolduser: true", "chardelay: false").
    std::vector<std::string> options;
};

class Ser2netProcess {
public:
    // The ser2net program, looked for in PATH and in /usr/sbin; "" when absent.
    static std::string Program();
    static bool Available() { return !Program().empty(); }

    Ser2netProcess() = default;
    ~Ser2netProcess();
    Ser2netProcess(const Ser2netProcess&) = delete;
    Ser2netProcess& operator=(const Ser2netProcess&) = delete;

    // Starts `ser2net -n -d -u -c FILE` and waits until every port listens.
    // False with error() when it did not (its output is in the error).
    bool Start(const std::vector<Ser2netPort>& ports, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // SIGTERM, then SIGKILL when it has not ended within `timeout`; false then.
    bool Stop(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // SIGKILL at once: the server dies under its clients.
    void Kill();

    // The address of port `index` as the serial service names it:
    // "rfc2217://127.0.0.1:PORT" or "tcp://127.0.0.1:PORT".
    std::string Url(std::size_t index) const;
    int TcpPort(std::size_t index) const { return tcpPorts_.at(index); }
    const std::string& error() const { return error_; }
    // What the server has logged so far (-d sends its log to standard output).
    std::string Output() const;
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

private:
    bool Listening() const;
    bool WaitEnd(std::chrono::milliseconds timeout);

    std::optional<ScratchDir> dir_;
    std::vector<Ser2netPort> ports_;
    std::vector<int> tcpPorts_;
    pid_t pid_ = -1;
    std::string error_;
};

}  // namespace qb::testing

// Skips the test when ser2net is not installed (.ci/run installs it).
#define QB_SKIP_WITHOUT_SER2NET()                                                                       \
    do {                                                                                                \
        if (!::qb::testing::Ser2netProcess::Available()) GTEST_SKIP() << "ser2net is not installed"; \
    } while (0)
