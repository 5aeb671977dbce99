// Which device a port name reaches, as the program runs it: the ports file in
// the user's configuration folder, the environment over it, --device over
// both, and a malformed ports file refused before anything is sent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/board_process.h"

namespace qb::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLine = "<ID01>HELLO\r\n";

struct Lookup {
    const char* name;
    const char* portsFile;          // %A and %B stand for the two boards' devices
    std::vector<std::string> env;   // the same
    std::vector<std::string> options;  // long options, before the file (%A, %B)
    const char* port;               // the port switch after the file
    char expected;                  // the board that gets the line: 'A' or 'B'
};

void PrintTo(const Lookup& c, std::ostream* os) { *os << c.name; }

// How often the message's line reached a board.
std::size_t CountLines(const std::string& sent) {
    std::size_t n = 0;
    for (std::size_t at = sent.find(kLine); at != std::string::npos; at = sent.find(kLine, at + 1)) ++n;
    return n;
}

std::string WithDevices(std::string text, const std::string& a, const std::string& b) {
    for (std::size_t p; (p = text.find("%A")) != std::string::npos;) text.replace(p, 2, a);
    for (std::size_t p; (p = text.find("%B")) != std::string::npos;) text.replace(p, 2, b);
    return text;
}

class ProgramPortsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(boardA.Start()) << boardA.error();
        ASSERT_TRUE(boardB.Start()) << boardB.error();
        dir.Write("HELLO.MSG", kLine);
    }

    // Runs the program with no terminal: standard input from /dev/null,
    // TERM unset, the configuration folder in the scratch directory.
    CommandResult Run(const std::string& portsFile, std::vector<std::string> env,
                      const std::vector<std::string>& options, const char* port = "/COM1") {
        if (!portsFile.empty()) dir.Write("config/quillbeam/ports", WithDevices(portsFile, A(), B()));
        for (std::string& e : env) e = WithDevices(e, A(), B());
        env.push_back("XDG_CONFIG_HOME=" + dir.File("config"));
        std::vector<std::string> argv = {QB_BINARY_DIR "/quillbeam"};
        for (const std::string& o : options) argv.push_back(WithDevices(o, A(), B()));
        argv.insert(argv.end(), {"HELLO.MSG", port, "/9600"});
        return RunCommand(argv, ChildEnvironment(env, {"QUILLBEAM_COM1", "QUILLBEAM_COM2", "TERM"}), 20s,
                          dir.path());
    }

    const std::string& A() const { return boardA.port(); }
    const std::string& B() const { return boardB.port(); }

    ScratchDir dir;
    BoardProcess boardA, boardB;
};

class ProgramPortLookup : public ProgramPortsFile, public ::testing::WithParamInterface<Lookup> {};

TEST_P(ProgramPortLookup, SendsToTheDeviceThatWins) {
    const Lookup& c = GetParam();
    CommandResult r = Run(c.portsFile, c.env, c.options, c.port);
    ASSERT_TRUE(r.started) << r.out;
    ASSERT_FALSE(r.timedOut) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(boardA.Stop()) << boardA.error();
    ASSERT_TRUE(boardB.Stop()) << boardB.error();
    std::string toA = boardA.Record().Sent(), toB = boardB.Record().Sent();
    EXPECT_EQ(toA.find(kLine) != std::string::npos, c.expected == 'A') << "board A got: " << toA;
    EXPECT_EQ(toB.find(kLine) != std::string::npos, c.expected == 'B') << "board B got: " << toB;
    // The plain lines name the device that was used.
    EXPECT_NE(r.err.find("(" + (c.expected == 'A' ? A() : B()) + ")"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Order, ProgramPortLookup,
    ::testing::Values(
        Lookup{"FromTheFile", "# the signs\nCOM1 = %A\nCOM2 = %B\n", {}, {}, "/COM1", 'A'},
        Lookup{"SecondPortFromTheFile", "COM1 = %A\r\ncom2=%B   # hall\r\n", {}, {"--"}, "/COM2", 'B'},
        Lookup{"EnvironmentOverTheFile", "COM1 = %A\n", {"QUILLBEAM_COM1=%B"}, {}, "/COM1", 'B'},
        Lookup{"EmptyEnvironmentCountsAsUnset", "COM1 = %A\n", {"QUILLBEAM_COM1="}, {}, "/COM1", 'A'},
        Lookup{"DeviceOverBoth", "COM1 = %A\n", {"QUILLBEAM_COM1=%A"}, {"--device=%B"}, "/COM1", 'B'},
        Lookup{"DeviceOverEitherPort", "COM2 = %A\n", {}, {"--device=%B"}, "/COM2", 'B'}),
    [](const ::testing::TestParamInfo<Lookup>& p) { return std::string(p.param.name); });

TEST_F(ProgramPortsFile, AMalformedLineIsNamedAndNothingIsSent) {
    CommandResult r = Run("COM1 = %A\n\nCOM3 = %B\n", {}, {"--json"});
    ASSERT_TRUE(r.started) << r.out;
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find(dir.File("config/quillbeam/ports") + ":3: unknown port \"COM3\""), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("\"status\": 255"), std::string::npos) << r.out;
    ASSERT_TRUE(boardA.Stop()) << boardA.error();
    ASSERT_TRUE(boardB.Stop()) << boardB.error();
    EXPECT_EQ(boardA.Record().Sent(), "");
    EXPECT_EQ(boardB.Record().Sent(), "");
}

// A ports file that cannot be read (here a folder in its place) is no error
// for a port that --device or the environment names: the line goes out. For
// a port only the file could have named, the run ends with the port's error
// naming the file, and nothing is sent.
TEST_F(ProgramPortsFile, AnUnreadableFileOnlyFailsThePortsItWouldName) {
    const struct {
        const char* name;
        std::vector<std::string> env;
        std::vector<std::string> options;
        const char* port;
        bool sent;
    } cases[] = {
        {"the environment names the port", {"QUILLBEAM_COM1=%A"}, {}, "/COM1", true},
        {"--device names every port", {}, {"--device=%A"}, "/COM2", true},
        {"the environment names the other port", {"QUILLBEAM_COM1=%A"}, {}, "/COM2", false},
        {"nothing names the port", {}, {}, "/COM1", false},
    };
    ASSERT_EQ(::mkdir(dir.File("config").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.File("config/quillbeam").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.File("config/quillbeam/ports").c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.options;
        options.push_back("--json");
        CommandResult r = Run("", c.env, options, c.port);
        ASSERT_TRUE(r.started) << r.out;
        ASSERT_FALSE(r.timedOut) << r.err;
        EXPECT_EQ(r.status, c.sent ? 0 : 1) << r.err;
        if (!c.sent) {
            EXPECT_NE(r.err.find(dir.File("config/quillbeam/ports") + ": is a directory"), std::string::npos) << r.err;
            EXPECT_NE(r.out.find("\"ended_by\": \"error\""), std::string::npos) << r.out;
        }
    }
    ASSERT_TRUE(boardA.Stop()) << boardA.error();
    ASSERT_TRUE(boardB.Stop()) << boardB.error();
    EXPECT_EQ(CountLines(boardA.Record().Sent()), 2u) << boardA.Record().Sent();
    EXPECT_EQ(boardB.Record().Sent(), "");
}

}  // namespace
}  // namespace qb::testing
