// A port that cannot be opened, in the real program without a terminal: the
// run ends at the open with one error, its number and the generic text, and a
// reason in plain words (with what to do about a device this user may not
// open); nothing is sent, the status is 1, and the report says the same.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/unattended_run.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFatal = "An unexpected FATAL error has occurred.";

class ProgramPortOpen : public UnattendedRun {
protected:
    // Runs the program on the boards and checks what every failed open
    // leaves: status 1, nothing on the wire, the error in the plain lines and
    // the report. Returns the report's reason.
    std::string RunAndCheck(int number) {
        std::optional<int> status = Run({"--json", "MSG.TXT", "/9600"}, 10s);
        if (!status) return "";
        EXPECT_EQ(*status, 1);
        EXPECT_EQ(board.Record().Sent(), "") << "bytes went on the line";
        const std::string err = program.Err();
        EXPECT_TRUE(IsPlainLog(err));
        EXPECT_EQ(CountOf(err, kFatal), 1u) << "one error only:\n" << err;
        EXPECT_NE(err.find("error " + std::to_string(number) + ": " + kFatal), std::string::npos) << err;
        EXPECT_EQ(err.find("Bad file name"), std::string::npos) << "a transfer was tried:\n" << err;
        json::Value r;
        if (!IsJsonReport(program.Out(), r)) {
            ADD_FAILURE() << program.Out();
            return "";
        }
        EXPECT_EQ(r["status"].AsNumber(), 1);
        EXPECT_EQ(r["lines_sent"].AsNumber(), 0);
        EXPECT_EQ(r["device"].AsString(), port);
        const json::Value& e = r["error"];
        EXPECT_EQ(e["number"].AsNumber(), number) << program.Out();
        EXPECT_EQ(e["message"].AsString(), kFatal);
        const std::string reason = e["reason"].AsString();
        // The plain lines carry the same reason.
        EXPECT_NE(err.find(reason), std::string::npos) << err;
        return reason;
    }

    void SetUp() override {
        dir.Write("MSG.TXT", "<ID01>ONE\r\n");
        StartBoards();
        port = board.port();
    }

    std::string port;
};

// A device this user may not open: the reason names it, says "permission
// denied", and tells how to join the group that owns it.
TEST_F(ProgramPortOpen, PermissionDeniedNamesTheDevicesGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the device to a group and run as another user";
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
    // The pseudo-terminal as a serial device is on Debian: root:dialout, 0660.
    ASSERT_EQ(::chown(port.c_str(), 0, 20), 0);
    ASSERT_EQ(::chmod(port.c_str(), 0660), 0);
    // The user nobody may enter the folder and read the file, not open the device.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    commandPrefix = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    std::string reason = RunAndCheck(70);
    EXPECT_EQ(reason, port +
                          ": permission denied; it belongs to group dialout: add your user to group dialout "
                          "(sudo usermod -aG dialout $USER), then log in again");
}

// Another program holds the device (its lock): "in use", and no transfer.
TEST_F(ProgramPortOpen, APortInUseSaysSo) {
    int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    std::string reason = RunAndCheck(55);
    EXPECT_EQ(reason, port + ": in use by another program");
    ::close(fd);
}

}  // namespace
}  // namespace qb::testing
