// Reading network serial-server addresses: rfc2217://HOST:PORT, tcp://HOST:PORT.
#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/serial.h"

namespace qb::serial {
namespace {

using Kind = NetworkAddress::Kind;

// The parser has three outcomes: true with the address filled in, false for text that is no
// address, and a raised Error for a broken address. These rows pin the first. Ports run from 1 to
// 65535 and are read as decimal, so "007" gives 7. The host keeps its letter case, and an IPv6
// host loses its brackets but keeps its zone, as in "fe80::1%eth0".
TEST(NetworkAddressText, WellFormedAddresses) {
    struct Case {
        const char* text;
        Kind kind;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"rfc2217://signs-hall.local:2001", Kind::Rfc2217, "signs-hall.local", 2001},
        {"tcp://10.0.0.7:4001", Kind::RawTcp, "10.0.0.7", 4001},
        {"tcp://board_2:1", Kind::RawTcp, "board_2", 1},
        {"tcp://h:65535", Kind::RawTcp, "h", 65535},
        {"tcp://h:007", Kind::RawTcp, "h", 7},
        {"tcp://[::1]:23", Kind::RawTcp, "::1", 23},
        {"rfc2217://[fe80::1%eth0]:2001", Kind::Rfc2217, "fe80::1%eth0", 2001},
        {"tcp://[::ffff:192.0.2.1]:4000", Kind::RawTcp, "::ffff:192.0.2.1", 4000},
        {"tcp://[2001:DB8::a:1]:4000", Kind::RawTcp, "2001:DB8::a:1", 4000},
        {"tcp://[1:2:3:4:5:6:7:8]:4000", Kind::RawTcp, "1:2:3:4:5:6:7:8", 4000},
        {"tcp://[::]:4000", Kind::RawTcp, "::", 4000},
        {"RFC2217://Hall:2001", Kind::Rfc2217, "Hall", 2001},  // the scheme in any case
        {"Tcp://HALL:2001", Kind::RawTcp, "HALL", 2001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NetworkAddress got;
        try {
            // A false return ends the whole test here, as there would be nothing to compare, while
            // a raised Error is noted below and the loop goes on with the next row.
            ASSERT_TRUE(ParseNetworkAddress(c.text, got));
        } catch (const Error& e) {
            ADD_FAILURE() << "raised " << e.detail();
            continue;
        }
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.host, c.host);
        EXPECT_EQ(got.port, c.port);
    }
}

// False without an error means the text is to be taken as a device path. A colon alone does not
// make an address, nor does "tcp:/" with one slash, and a "://" later in a path that begins with
// "/" does not count either.
TEST(NetworkAddressText, DevicePathsAreNotAddresses) {
    for (const char* text :
         {"/dev/ttyUSB0", "", "tcp:/hall:2001", "tcp:hall:2001", "/dev/serial/by-path/pci-0:1.2", "COM1",
          "/dev/serial/by-id/odd://name", "/tcp://hall:2001"}) {
        SCOPED_TRACE(text);
        // Filled beforehand so that a write to the result on the false path shows up.
        NetworkAddress got{Kind::Rfc2217, "untouched", 9};
        EXPECT_FALSE(ParseNetworkAddress(text, got));
        EXPECT_EQ(got.host, "untouched");
        EXPECT_EQ(got.port, 9);
    }
}

TEST(NetworkAddressText, MalformedAddressesRaise64SayingWhy) {
    struct Case {
        const char* text;
        const char* says;
    };
    const Case cases[] = {
        {"ftp://hall:21", "unknown scheme \"ftp\""},
        {"://hall:21", "unknown scheme"},
        {"telnet://hall:23", "unknown scheme"},
        {"tcp://hall", "no \":PORT\""},
        {"tcp://hall:", "no port number"},
        {"tcp://:2001", "no host"},
        {"tcp://", "no \":PORT\""},
        {"tcp://hall:0", "outside 1 to 65535"},
        {"tcp://hall:65536", "outside 1 to 65535"},
        {"tcp://hall:99999999999999999999", "outside 1 to 65535"},
        {"tcp://hall:-1", "not a number"},
        {"tcp://hall:+1", "not a number"},
        {"tcp://hall:2001x", "not a number"},
        {"tcp://hall:2001/", "not a number"},
        {"tcp://hall:2001 ", "not a number"},
        {"tcp://[::1]:23x", "not a number"},
        {"tcp://::1:23", "brackets"},  // IPv6 without brackets
        {"tcp://fe80::1:23", "brackets"},
        {"tcp://hall:20:01", "brackets"},
        {"tcp://[::1]", "no \":PORT\""},
        {"tcp://[::1]:", "no port number"},
        {"tcp://[::1]x:23", "no \":PORT\""},
        {"tcp://[::1:23", "no \"]\""},
        {"tcp://[]:23", "no IPv6 address"},
        {"tcp://[hall]:23", "no IPv6 address"},
        {"tcp://[::1 ]:23", "no IPv6 address"},
        {"tcp://[:]:23", "no IPv6 address"},
        {"tcp://[::g]:23", "no IPv6 address"},
        {"tcp://[12345::1]:23", "no IPv6 address"},
        {"tcp://[1:2:3:4:5:6:7:8:9]:23", "no IPv6 address"},
        {"tcp://[::f0.2.1]:23", "no IPv6 address"},
        {"tcp://[::1%]:23", "no IPv6 address"},
        {"tcp://[::1%eth/0]:23", "no IPv6 address"},
        {"tcp://[10.0.0.7]:23", "no IPv6 address"},
        // A URL's log-in is named as such, not as a misplaced IPv6 address.
        {"tcp://user@hall:23", "user name or password"},
        {"tcp://user:pw@hall:2001", "user name or password"},
        {"rfc2217://user:pw@[::1]:2001", "user name or password"},
        {"rfc2217://:pw@hall:2001", "user name or password"},
        {"tcp://ha ll:23", "host name holds"},
        {"tcp://hall/x:23", "host name holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NetworkAddress got{Kind::Rfc2217, "untouched", 9};
        try {
            ParseNetworkAddress(c.text, got);
            ADD_FAILURE() << "accepted as host \"" << got.host << "\" port " << got.port;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), kErrBadFileName);
            // The detail names the address, so a ports-file line can be found.
            EXPECT_EQ(e.detail().rfind("\"" + std::string(c.text) + "\": ", 0), 0u) << e.detail();
            EXPECT_NE(e.detail().find(c.says), std::string::npos) << e.detail();
        }
        EXPECT_EQ(got.host, "untouched");
    }
}

}  // namespace
}  // namespace qb::serial
