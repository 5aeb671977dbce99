// Which device a port name stands for: the run's --device, the environment,
// the ports files in order, the PC's own ports; and how the ports files are
// read and where they are looked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/serial.h"
#include "support/board_process.h"
#include "support/error_of.h"
#include "support/pty_pair.h"

namespace qb::serial {
namespace {

using namespace std::string_literals;
using test::ScopedEnv;

// The environment is the process's: each test starts without the ports'
// variables and leaves none behind.
class PortNames : public ::testing::Test {
protected:
    std::string File(const std::string& name, const std::string& text) const {
        return dir_.Write(name, text);
    }

    qb::testing::ScratchDir dir_;
    ScopedEnv com1_{"QUILLBEAM_COM1", std::nullopt};
    ScopedEnv com2_{"QUILLBEAM_COM2", std::nullopt};
};

// The error ReadPortFiles raises for `paths` (number 0 when it raises none),
// and what it read.
struct LoadFailure {
    int number = 0;
    std::string detail;
};
LoadFailure LoadError(const std::vector<std::string>& paths, PortFiles* read = nullptr) {
    try {
        PortFiles files = ReadPortFiles(paths);
        if (read != nullptr) *read = std::move(files);
    } catch (const Error& e) {
        return {e.number(), e.detail()};
    }
    return {};
}

// The device `port` stands for with these files and --device.
std::string DeviceOf(const char* port, const PortFiles& files = {}, const std::optional<std::string>& everyPort = {}) {
    std::optional<Device> device;
    if (everyPort) device = NamedDevice(*everyPort);
    return ResolveDevices(files, device).For(port).name;
}

TEST_F(PortNames, EachSourceHidesTheOnesAfterIt) {
    // Every combination of the four sources; the first present one wins.
    const std::string devices[] = {"/dev/from-override", "/dev/from-environment", "/dev/from-first-file",
                                   "/dev/from-second-file"};
    const std::string first = File("first", "COM1 = " + devices[2] + "\n");
    const std::string second = File("second", "COM1 = " + devices[3] + "\n");
    for (int present = 0; present < 16; ++present) {
        SCOPED_TRACE("override " + std::to_string(present & 1) + ", environment " +
                     std::to_string((present >> 1) & 1) + ", first file " +
                     std::to_string((present >> 2) & 1) + ", second file " +
                     std::to_string((present >> 3) & 1));
        std::optional<std::string> everyPort;
        if (present & 1) everyPort = devices[0];
        ScopedEnv env("QUILLBEAM_COM1", present & 2 ? std::optional(devices[1]) : std::nullopt);
        std::vector<std::string> paths;
        if (present & 4) paths.push_back(first);
        if (present & 8) paths.push_back(second);
        const PortFiles files = ReadPortFiles(paths);
        std::string want = "/dev/ttyS0";
        for (int source = 3; source >= 0; --source)
            if (present & (1 << source)) want = devices[source];
        EXPECT_EQ(DeviceOf("COM1", files, everyPort), want);
    }
}

TEST_F(PortNames, EachPortTakesItsOwnFirstEntry) {
    // COM2 is named only by the second file; COM1 by both.
    const std::string first = File("first", "COM1 = /dev/ttyUSB0\n");
    const std::string second = File("second", "COM1 = /dev/ttyUSB7\nCOM2 = tcp://hall:4001\n");
    const PortFiles both = ReadPortFiles({first, second});
    EXPECT_EQ(DeviceOf("COM1", both), "/dev/ttyUSB0");
    EXPECT_EQ(DeviceOf("com2", both), "tcp://hall:4001");
    {
        ScopedEnv empty("QUILLBEAM_COM1", "");  // empty counts as unset
        ScopedEnv env("QUILLBEAM_COM2", "/dev/pts/9");
        EXPECT_EQ(DeviceOf("COM1", both), "/dev/ttyUSB0");
        EXPECT_EQ(DeviceOf("COM2", both), "/dev/pts/9");
    }
    // --device stands for every port name.
    EXPECT_EQ(DeviceOf("COM1", both, "/dev/ttyACM0"), "/dev/ttyACM0");
    EXPECT_EQ(DeviceOf("COM2", both, "/dev/ttyACM0"), "/dev/ttyACM0");
    // Each read gives what its own files say.
    const PortFiles later = ReadPortFiles({second});
    EXPECT_EQ(DeviceOf("COM1", later), "/dev/ttyUSB7");
    const PortFiles none = ReadPortFiles({});
    EXPECT_EQ(DeviceOf("COM1", none), "/dev/ttyS0");
    EXPECT_EQ(DeviceOf("COM2", none), "/dev/ttyS1");
}

TEST_F(PortNames, WellFormedFiles) {
    struct Case {
        std::string text;
        std::string com1, com2;  // what the ports stand for afterwards
    };
    const Case cases[] = {
        {"# the hall's boards\n\n   \n\tCOM1 = /dev/ttyUSB0   # the adapter\n", "/dev/ttyUSB0", "/dev/ttyS1"},
        {"COM1=/dev/a\nCOM2=/dev/b", "/dev/a", "/dev/b"},                      // no blanks, no final line end
        {"COM1 = /dev/a\r\nCOM2 = /dev/b\r\n", "/dev/a", "/dev/b"},            // CR LF line ends
        {"# comment\r\n\r\ncom2 = /dev/b\t#\tx\r\n", "/dev/ttyS0", "/dev/b"},  // lower case, tab before "#"
        {"COM2 = /dev/serial/by-id/usb-FTDI#2 # second adapter\n", "/dev/ttyS0",
         "/dev/serial/by-id/usb-FTDI#2"},  // "#" inside a word belongs to it
        {"#COM1 = /dev/commented-out\nCOM1 = /dev/x#\n", "/dev/x#", "/dev/ttyS1"},
        {"COM1 = rfc2217://signs-hall.local:2001\nCOM2 = TCP://[fe80::1%eth0]:4001\n",
         "rfc2217://signs-hall.local:2001", "TCP://[fe80::1%eth0]:4001"},
        {"COM1 = /dev/serial/by-id/odd://name\n", "/dev/serial/by-id/odd://name", "/dev/ttyS1"},
        {"", "/dev/ttyS0", "/dev/ttyS1"},
        {"\n# nothing but comments\n", "/dev/ttyS0", "/dev/ttyS1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("file \"" + c.text + "\"");
        PortFiles files;
        LoadFailure failure = LoadError({File("ports", c.text)}, &files);
        EXPECT_EQ(failure.number, 0) << failure.detail;
        EXPECT_EQ(DeviceOf("COM1", files), c.com1);
        EXPECT_EQ(DeviceOf("COM2", files), c.com2);
    }
}

TEST_F(PortNames, AMalformedLineIsNamedWithItsFileAndLine) {
    struct Case {
        std::string text;
        int line;
        std::string says;  // part of what is wrong
    };
    const Case cases[] = {
        {"COM1 /dev/ttyUSB0\n", 1, "expected PORT = DEVICE"},
        {"# fine\nCOM3 = /dev/ttyUSB0\n", 2, "unknown port \"COM3\""},
        {"LPT1 = /dev/lp0\n", 1, "unknown port"},
        {"= /dev/ttyUSB0\n", 1, "unknown port"},
        {"COM1 = /dev/a\n\nCOM2 =   # nothing\n", 3, "no device"},
        {"COM1 = dev/ttyUSB0\n", 1, "begins with \"/\""},
        {"COM1 = ttyUSB0\n", 1, "begins with \"/\""},
        {"COM1 = /dev/my adapter\n", 1, "blank"},
        {"COM1 = /dev/tty\0USB0\n"s, 1, "control character"},  // the path opened would end at the NUL
        {"COM1 = /dev/a\nCOM2 = /dev/b\r\r\n", 2, "control character"},
        {"COM2 = /dev/\x1b[1mb\n", 1, "control character"},
        {"COM1 = tcp://hall\n", 1, "no \":PORT\""},
        {"COM1 = rfc2217://hall:0\n", 1, "outside 1 to 65535"},
        {"COM2 = ftp://hall:21\n", 1, "unknown scheme"},
        {"COM2 = tcp://::1:4001\n", 1, "brackets"},
        {"COM1 = /dev/a\nCOM2 = /dev/b\ncom1 = /dev/c\n", 3, "COM1 is named twice (first on line 1)"},
        {"COM1 = /dev/a\r\n# x\r\nCOM2 = dev/b\r\n", 3, "begins with \"/\""},  // CR LF counts lines alike
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("file \"" + c.text + "\"");
        const std::string path = File("ports" + std::to_string(index++), c.text);
        LoadFailure failure = LoadError({path});
        EXPECT_EQ(failure.number, kErrBadFileName);
        const std::string where = path + ":" + std::to_string(c.line) + ": ";
        EXPECT_EQ(failure.detail.substr(0, where.size()), where) << failure.detail;
        EXPECT_NE(failure.detail.find(c.says), std::string::npos) << failure.detail;
    }
}

TEST_F(PortNames, AMalformedLineOfALaterFileIsNotIgnored) {
    // The first file names both ports, so nothing of the second would be used;
    // its fault is reported all the same.
    const std::string first = File("first", "COM1 = /dev/a\nCOM2 = /dev/b\n");
    const std::string second = File("second", "COM1 = /dev/c\nCOM2 /dev/d\n");
    LoadFailure failure = LoadError({first, second});
    EXPECT_EQ(failure.number, kErrBadFileName);
    EXPECT_EQ(failure.detail.rfind(second + ":2: ", 0), 0u) << failure.detail;
}

TEST_F(PortNames, MissingFilesAreSkipped) {
    const std::string plain = File("plain", "not a folder");
    const std::string ports = File("ports", "COM2 = /dev/ttyUSB1\n");
    PortFiles files;
    LoadFailure failure = LoadError({dir_.File("absent"), plain + "/quillbeam/ports", ports}, &files);
    EXPECT_EQ(failure.number, 0) << failure.detail;
    EXPECT_EQ(DeviceOf("COM2", files), "/dev/ttyUSB1");
}

// The error the lookup of `port` raises; number 0 when it raises none.
LoadFailure LookupError(const char* port, const PortFiles& files) {
    try {
        ResolveDevices(files).For(port);
    } catch (const Error& e) {
        return {e.number(), e.detail()};
    }
    return {};
}

// A ports file that exists and cannot be read loads without an error: it is
// the error of a port only when neither --device nor the environment names
// that port, for it might have named it.
TEST_F(PortNames, AFileThatCannotBeReadFailsOnlyThePortsItWouldName) {
    // A folder where the file should be is not a missing file; nor is a FIFO,
    // which is refused at once instead of waiting for a writer.
    const std::string folder = dir_.File("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string fifo = dir_.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string later = File("later", "COM1 = /dev/from-later\nCOM2 = /dev/from-later\n");
    struct Case {
        std::string path;
        int number;
        std::string detail;
    };
    std::vector<Case> cases = {{folder, kErrDeviceIOError, folder + ": is a directory"},
                               {fifo, kErrDeviceIOError, fifo + ": not a regular file"}};
    if (::geteuid() != 0) {  // root reads files whatever their permissions
        const std::string locked = File("locked", "COM1 = /dev/ttyUSB0\n");
        EXPECT_EQ(::chmod(locked.c_str(), 0), 0);
        cases.push_back({locked, kErrPermissionDenied, locked + ": " + std::strerror(EACCES)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PortFiles files;
        auto load = std::async(std::launch::async, [&] { return LoadError({c.path, later}, &files); });
        if (load.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
            // Give the waiting open a writer and an end, so the test ends.
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            ADD_FAILURE() << "reading a FIFO waits for a writer";
        }
        EXPECT_EQ(load.get().number, 0) << "the load itself is no error";
        // The later file is no answer: the unreadable one would come first.
        LoadFailure failure = LookupError("COM1", files);
        EXPECT_EQ(failure.number, c.number);
        EXPECT_EQ(failure.detail, c.detail);
        EXPECT_EQ(LookupError("COM2", files).number, c.number);
        EXPECT_EQ(ResolveDevices(files).NameFor("COM1"), "") << "no device to name in a report";
        {
            ScopedEnv env("QUILLBEAM_COM2", "/dev/from-environment");
            EXPECT_EQ(DeviceOf("COM2", files), "/dev/from-environment");
            EXPECT_EQ(LookupError("COM1", files).number, c.number) << "COM1 is still the file's to name";
        }
        EXPECT_EQ(DeviceOf("COM1", files, "/dev/from-override"), "/dev/from-override");
    }
}

// Each source's network address is parsed where it is named and kept
// parsed; a device path has no address.
TEST_F(PortNames, ANetworkAddressIsParsedWhereItIsNamed) {
    const std::string file = File("ports", "COM1 = tcp://[::1]:4001\nCOM2 = /dev/ttyUSB1\n");
    const PortFiles files = ReadPortFiles({file});
    struct Case {
        const char* source;
        DeviceTable devices;
        const char* port;
        std::optional<NetworkAddress::Kind> kind;  // none: a device path
        std::string host;
        int number;
    };
    ScopedEnv env("QUILLBEAM_COM2", "RFC2217://hall.local:2001");
    const Case cases[] = {
        {"--device", ResolveDevices(files, NamedDevice("rfc2217://10.0.0.7:2002")), "COM2",
         NetworkAddress::Kind::Rfc2217, "10.0.0.7", 2002},
        {"environment", ResolveDevices(files), "COM2", NetworkAddress::Kind::Rfc2217, "hall.local", 2001},
        {"ports file", ResolveDevices(files), "COM1", NetworkAddress::Kind::RawTcp, "::1", 4001},
        {"default", ResolveDevices(), "COM1", std::nullopt, "", 0},
        {"a path that holds ://", ResolveDevices({}, NamedDevice("/dev/odd://name")), "COM1", std::nullopt, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const Device& d = c.devices.For(c.port);
        ASSERT_EQ(d.address.has_value(), c.kind.has_value()) << d.name;
        if (!c.kind) continue;
        EXPECT_EQ(d.address->kind, *c.kind);
        EXPECT_EQ(d.address->host, c.host);
        EXPECT_EQ(d.address->port, c.number);
    }
    // --device is the program's to refuse at start-up: it names no port yet.
    EXPECT_EQ(qb::testing::ErrorOf([] { NamedDevice("tcp://hall"); }), kErrBadFileName);
}

// A malformed address in the environment is no error until its port is
// opened (the run may use the other one); the report still names it.
TEST_F(PortNames, AMalformedAddressInTheEnvironmentIsThatPortsError) {
    ScopedEnv env("QUILLBEAM_COM1", "tcp://hall");
    const DeviceTable devices = ResolveDevices();
    LoadFailure failure;
    try {
        devices.For("COM1");
    } catch (const Error& e) {
        failure = {e.number(), e.detail()};
    }
    EXPECT_EQ(failure.number, kErrBadFileName);
    EXPECT_EQ(failure.detail, "\"tcp://hall\": no \":PORT\" after the host");
    EXPECT_EQ(devices.NameFor("COM1"), "tcp://hall");
    EXPECT_EQ(devices.For("COM2").name, "/dev/ttyS1");
    EXPECT_EQ(devices.NameFor("COM3"), "");
}

// The table is the run's value: what the environment says afterwards does
// not change it, and a copy is the same table.
TEST_F(PortNames, TheDevicesAreResolvedOnce) {
    std::optional<DeviceTable> devices;
    {
        ScopedEnv env("QUILLBEAM_COM1", "/dev/pts/4");
        devices = ResolveDevices();
    }
    ScopedEnv later("QUILLBEAM_COM1", "/dev/pts/5");
    EXPECT_EQ(devices->For("COM1").name, "/dev/pts/4");
    const DeviceTable copy = *devices;
    EXPECT_EQ(copy.For("com1").name, "/dev/pts/4");
    EXPECT_EQ(DeviceTable().For("COM1").name, "/dev/ttyS0");
}

// Read line by line, a ports file has limits of its own: a file larger than
// 64 KB or a line longer than 4 KB is refused, naming the file.
TEST_F(PortNames, AnOversizedFileOrLineIsRefused) {
    const std::string comment = "# " + std::string(4000, '-') + "\n";
    struct Case {
        const char* name;
        std::string text;
        std::string says;  // empty: loads
    };
    const Case cases[] = {
        {"64 KB of comments", std::string(16, ' ') + "\n" + [&] {
             std::string t;
             while (t.size() + comment.size() <= 64 * 1024 - 20) t += comment;
             return t + "COM1 = /dev/ttyUSB0\n";
         }(), ""},
        {"one byte over 64 KB", std::string(64 * 1024 - 20, '\n') + "COM1 = /dev/ttyUSB01\n", "larger than 64 KB"},
        {"a line of 4096 bytes", "COM1 = /dev/" + std::string(4096 - 12, 'x') + "\n", ""},
        {"a line of 4097 bytes", "COM2 = /dev/b\nCOM1 = /dev/" + std::string(4097 - 12, 'x') + "\n",
         "line 2 is longer than 4096 bytes"},
        {"a last line of 4097 bytes without its LF", "#" + std::string(4096, 'x'), "line 1 is longer than 4096 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = File("ports", c.text);
        LoadFailure failure = LoadError({path});
        if (c.says.empty()) {
            EXPECT_EQ(failure.number, 0) << failure.detail;
            continue;
        }
        EXPECT_EQ(failure.number, kErrBadFileName);
        EXPECT_EQ(failure.detail, path + ": " + c.says);
    }
}

TEST_F(PortNames, PortFilePathsFollowTheConfigurationFolder) {
    struct Case {
        std::optional<std::string> xdg, home;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"/cfg", "/home/ann", {"/cfg/quillbeam/ports", "/etc/quillbeam/ports"}},
        {"", "/home/ann", {"/home/ann/.config/quillbeam/ports", "/etc/quillbeam/ports"}},
        {std::nullopt, "/home/ann", {"/home/ann/.config/quillbeam/ports", "/etc/quillbeam/ports"}},
        // A relative XDG_CONFIG_HOME is ignored.
        {"cfg", "/home/ann", {"/home/ann/.config/quillbeam/ports", "/etc/quillbeam/ports"}},
        {"/cfg", std::nullopt, {"/cfg/quillbeam/ports", "/etc/quillbeam/ports"}},
        {std::nullopt, std::nullopt, {"/etc/quillbeam/ports"}},
        {std::nullopt, "", {"/etc/quillbeam/ports"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("XDG_CONFIG_HOME " + c.xdg.value_or("(unset)") + ", HOME " + c.home.value_or("(unset)"));
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(PortFilePaths(), c.want);
    }
}

}  // namespace
}  // namespace qb::serial
