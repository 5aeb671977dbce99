/*
 * Runs ser2net as a child process that offers serial devices on loopback TCP ports. Start picks a
 * port for each device, writes the configuration, spawns the program and returns true only once
 * all the ports are listening. A pid_ above 0 means a child still to be reaped; Stop, Kill and
 * Start's waiting loop all go through WaitEnd, which reaps it and sets pid_ back to -1. Url and
 * Output describe the run that Start set up last, and error_ keeps the reason for a failure.
 */
#include "support/ser2net_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qb::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A loopback TCP port nobody listens on now (the kernel's choice).
int FreeTcpPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    // sin_port is still 0, which asks the kernel to pick a port; getsockname then reads the pick
    // back. The socket is closed afterwards so that ser2net can bind the number itself. If either
    // call fails, port stays -1.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// The ports in LISTEN state on loopback, from the kernel's table
// (connecting to find out would make ser2net open its device).
std::vector<int> ListeningPorts() {
    std::vector<int> ports;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        std::size_t colon = local.find(':');
        // The table writes the state and the port in hex: a local field ending in ":1F90" gives
        // 8080. The part before the colon is not looked at.
        if (state != "0A" || colon == std::string::npos) continue;
        ports.push_back(int(std::strtol(local.c_str() + colon + 1, nullptr, 16)));
    }
    return ports;
}

// Writes one connection block per device, with the anchors qb0, qb1 and so on. tcpPorts needs an
// entry for each of ports, matched by index. The indentation carries the YAML structure: options
// sit one level below their key, and the key is left out when there are none.
std::string Config(const std::vector<Ser2netPort>& ports, const std::vector<int>& tcpPorts) {
    std::string yaml = "%YAML 1.1\n---\n";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const Ser2netPort& p = ports[i];
        yaml += "connection: &qb" + std::to_string(i) + "\n";
        yaml += std::string("    accepter: ") + (p.rfc2217 ? "telnet(rfc2217)," : "") + "tcp,127.0.0.1," +
                std::to_string(tcpPorts[i]) + "\n";
        yaml += "    connector: serialdev," + p.device + "," + p.settings + ",local\n";
        if (!p.options.empty()) {
            yaml += "    options:\n";
            for (const std::string& o : p.options) yaml += "        " + o + "\n";
        }
    }
    return yaml;
}

}  // namespace

std::string Ser2netProcess::Program() {
    // A std::string must not be built from a null pointer, hence the test for an unset PATH.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Daemons often live in the sbin directories, which a user's PATH may lack; at the end, they
    // give way to what PATH finds.
    path += ":/usr/sbin:/sbin";
    std::istringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // Also skips the empty first entry that an empty PATH leaves before the added ":".
        if (dir.empty()) continue;
        std::string candidate = dir + "/ser2net";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

Ser2netProcess::~Ser2netProcess() {
    if (pid_ > 0) Kill();
}

bool Ser2netProcess::Start(const std::vector<Ser2netPort>& ports, std::chrono::milliseconds timeout) {
    if (pid_ > 0) {
        error_ = "ser2net is already running";
        return false;
    }
    std::string program = Program();
    if (program.empty()) {
        error_ = "ser2net is not installed";
        return false;
    }
    // Replaces the directory of an earlier run, whose output can be read until the next Start gets
    // here.
    dir_.emplace();
    ports_ = ports;
    tcpPorts_.clear();
    // Entry i belongs to ports_[i]; Config and Url pair them by index.
    for (std::size_t i = 0; i < ports.size(); ++i) tcpPorts_.push_back(FreeTcpPort());
    std::string config = dir_->Write("ser2net.yaml", Config(ports, tcpPorts_));

    // -n: in the foreground; -d: the log on standard output; -u: no UUCP lock
    // files (they need a writable /run/lock).
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = ::open(dir_->File("output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in >= 0 && out >= 0)
        pid_ = SpawnChild({program, "-n", "-d", "-u", "-c", config}, ChildEnvironment({}), {in, out, out}, "",
                          SpawnMode::kNewGroup, error_);
    else
        error_ = std::string("cannot set up ser2net's output: ") + std::strerror(errno);
    for (int fd : {in, out})
        if (fd >= 0) ::close(fd);
    if (pid_ < 0) return false;

    Clock::time_point deadline = Clock::now() + timeout;
    // WaitEnd doubles as the pause between looks, at most about 10 ms. It also notices a child
    // that ends early, so a rejected configuration is reported with the program's own output
    // instead of using up the whole timeout.
    while (!Listening()) {
        if (WaitEnd(std::chrono::milliseconds(10))) {
            error_ = "ser2net ended at start: " + Output();
            return false;
        }
        if (Clock::now() >= deadline) {
            error_ = "ser2net did not listen in time: " + Output();
            // Also reaps the child, so that a later Start is not refused as already running.
            Kill();
            return false;
        }
    }
    return true;
}

// Every port must be found; one missing is enough for false. The kernel's table is read once per
// call, so all ports are judged by the same reading.
bool Ser2netProcess::Listening() const {
    std::vector<int> listening = ListeningPorts();
    for (int port : tcpPorts_) {
        bool found = false;
        for (int l : listening) found = found || l == port;
        if (!found) return false;
    }
    return true;
}

// Sleeps until the server has ended (and reaps it) or `timeout` has passed.
bool Ser2netProcess::WaitEnd(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return true;
    int pidfd = int(::syscall(SYS_pidfd_open, pid_, 0));
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // Asked before the deadline is checked, so even a timeout of 0 reaps a child that has
        // already ended. ECHILD means there is no such child left to wait for, which counts as
        // ended too.
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            pid_ = -1;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        // The pidfd turns readable when the process ends (poll ignores a
        // negative one); without one, look again every 10 ms.
        pollfd p{pidfd, POLLIN, 0};
        ::poll(&p, 1, pidfd >= 0 ? int(left) : std::min<int>(int(left), 10));
    }
    if (pidfd >= 0) ::close(pidfd);
    return pid_ <= 0;
}

// False tells that SIGTERM was not enough within the timeout and Kill had to follow. With no child
// running there is nothing to do, and the answer is true.
bool Ser2netProcess::Stop(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return true;
    ::kill(pid_, SIGTERM);
    if (WaitEnd(timeout)) return true;
    error_ = "ser2net did not end after SIGTERM";
    Kill();
    return false;
}

void Ser2netProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, but the child stays a zombie until it is reaped, and pid_ stays
    // set until then.
    WaitEnd(std::chrono::seconds(10));
}

std::string Ser2netProcess::Url(std::size_t index) const {
    // at() throws std::out_of_range for an index beyond the ports given to Start.
    return std::string(ports_.at(index).rfc2217 ? "rfc2217" : "tcp") + "://127.0.0.1:" +
           std::to_string(tcpPorts_.at(index));
}

// Reads the file anew on each call, so it works while the server runs and after it has ended; ""
// before the first Start.
std::string Ser2netProcess::Output() const {
    if (!dir_) return "";
    std::ifstream in(dir_->File("output.txt"), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace qb::testing
