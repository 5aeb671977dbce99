// Opening message files on channels: errors, channel bookkeeping and names
// resolved without regard to letter case.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/files.h"
#include "support/error_of.h"

namespace fs = std::filesystem;
namespace files = qb::files;

namespace {

constexpr int kChannel = 2;

using qb::testing::ErrorOf;

// A temporary tree that is also the current directory while the test runs,
// so relative names can be tried.
class OpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "qb-open-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root_ = templ;
        saved_ = fs::current_path();
        fs::current_path(root_);
    }
    void TearDown() override {
        files::CloseAll();
        fs::current_path(saved_);
        std::error_code ec;
        fs::permissions(root_ / "locked", fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }
    void Write(const fs::path& relative, const std::string& bytes) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream out(root_ / relative, std::ios::binary);
        out << bytes;
    }
    fs::path root_;
    fs::path saved_;
};

TEST_F(OpenTest, OpenErrors) {
    Write("msgs/hello.msg", "<ID01>HI\r\n");
    fs::create_directory("adir");
    ASSERT_EQ(::mkfifo("pipe.msg", 0600), 0);
    std::string longName(PATH_MAX, 'n');
    std::string longComponent(NAME_MAX + 1, 'c');

    struct Case {
        std::string path;
        int error;
    } cases[] = {
        {"nothere.msg", qb::kErrFileNotFound},
        {"msgs/nothere.msg", qb::kErrFileNotFound},
        {"nodir/hello.msg", qb::kErrPathNotFound},
        {"msgs/nodir/hello.msg", qb::kErrPathNotFound},
        {"msgs/hello.msg/x.msg", qb::kErrPathNotFound},  // a file used as a directory
        {(root_ / "nodir/x.msg").string(), qb::kErrPathNotFound},
        {"", qb::kErrBadFileName},
        {std::string("msgs/hello.msg\0.txt", 19), qb::kErrBadFileName},
        {longName, qb::kErrBadFileName},
        {longComponent, qb::kErrBadFileName},
        {"adir", files::kErrPathFileAccess},
        {"ADIR", files::kErrPathFileAccess},
        {"pipe.msg", files::kErrPathFileAccess},  // refused without waiting for a writer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("path \"" + c.path.substr(0, 60) + "\"");
        EXPECT_EQ(ErrorOf([&] { files::OpenInput(c.path, kChannel); }), c.error);
        EXPECT_FALSE(files::IsOpen(kChannel));
    }
    // The failures left the channel free.
    files::OpenInput("msgs/hello.msg", kChannel);
    EXPECT_EQ(files::ReadLine(kChannel), "<ID01>HI");
}

TEST_F(OpenTest, NoPermission) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    Write("secret.msg", "x");
    fs::permissions("secret.msg", fs::perms::none);
    EXPECT_EQ(ErrorOf([] { files::OpenInput("secret.msg", kChannel); }), qb::kErrPermissionDenied);
    Write("locked/inner.msg", "x");
    fs::permissions("locked", fs::perms::none);
    EXPECT_EQ(ErrorOf([] { files::OpenInput("locked/inner.msg", kChannel); }),
              qb::kErrPermissionDenied);
    EXPECT_FALSE(files::IsOpen(kChannel));
}

TEST_F(OpenTest, ChannelBookkeeping) {
    Write("a.msg", "A1\r\nA2\r\n");
    Write("b.msg", "B1\r\n");
    files::OpenInput("a.msg", kChannel);
    EXPECT_EQ(ErrorOf([] { files::OpenInput("b.msg", kChannel); }), qb::kErrFileAlreadyOpen);
    // The file already open on the channel is untouched.
    EXPECT_EQ(files::ReadLine(kChannel), "A1");

    // Another channel reads its own file independently.
    files::OpenInput("b.msg", 3);
    EXPECT_EQ(files::ReadLine(3), "B1");
    EXPECT_EQ(files::ReadLine(kChannel), "A2");
    EXPECT_EQ(files::Length(3), 4);

    files::Close(kChannel);
    EXPECT_FALSE(files::IsOpen(kChannel));
    EXPECT_TRUE(files::IsOpen(3));
    files::Close(kChannel);  // not open: ignored
    files::Close(0);
    files::Close(1000);

    // Reopening starts at the beginning again.
    files::OpenInput("a.msg", kChannel);
    EXPECT_EQ(files::ReadLine(kChannel), "A1");
    files::CloseAll();
    EXPECT_FALSE(files::IsOpen(kChannel));
    EXPECT_FALSE(files::IsOpen(3));
}

TEST_F(OpenTest, ChannelNotOpenOrOutOfRange) {
    Write("a.msg", "A");
    for (int channel : {kChannel, 0, -1, files::kMaxChannel + 1}) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        EXPECT_EQ(ErrorOf([&] { files::ReadLine(channel); }), qb::kErrBadFileNameOrNumber);
        EXPECT_EQ(ErrorOf([&] {
                      std::string line;
                      files::ReadLine(channel, line);
                  }),
                  qb::kErrBadFileNameOrNumber);
        EXPECT_EQ(ErrorOf([&] { files::Length(channel); }), qb::kErrBadFileNameOrNumber);
        EXPECT_EQ(ErrorOf([&] { files::Position(channel); }), qb::kErrBadFileNameOrNumber);
        EXPECT_EQ(ErrorOf([&] { files::AtEnd(channel); }), qb::kErrBadFileNameOrNumber);
        EXPECT_FALSE(files::IsOpen(channel));
    }
    for (int channel : {0, -1, files::kMaxChannel + 1}) {
        EXPECT_EQ(ErrorOf([&] { files::OpenInput("a.msg", channel); }), qb::kErrBadFileNameOrNumber);
    }
    files::OpenInput("a.msg", files::kMaxChannel);
    EXPECT_EQ(files::ReadLine(files::kMaxChannel), "A");
}

TEST_F(OpenTest, EmptyFileFirstReadIsPastTheEnd) {
    Write("empty.msg", "");
    files::OpenInput("empty.msg", kChannel);
    EXPECT_EQ(files::Length(kChannel), 0);
    EXPECT_TRUE(files::AtEnd(kChannel));
    EXPECT_EQ(ErrorOf([] { files::ReadLine(kChannel); }), qb::kErrInputPastEndOfFile);
    EXPECT_EQ(files::Position(kChannel), 1);
}

TEST_F(OpenTest, NamesResolvedWithoutRegardToCase) {
    Write("examples/welcome.msg", "<ID01>WELCOME\r\n");
    Write("examples/sub dir/Notes.Msg", "notes");
    Write("mixed/HELLO.MSG", "upper");
    Write("mixed/Hello.msg", "title");
    Write("mixed/hello.msg", "lower");
    Write("DATA", "a file, not the directory");
    Write("data/x.msg", "in data");

    struct Case {
        std::string typed;
        std::string resolved;
    } cases[] = {
        {"EXAMPLES/WELCOME.MSG", "examples/welcome.msg"},
        {"examples/welcome.msg", "examples/welcome.msg"},
        {"./EXAMPLES//Welcome.Msg", "./examples/welcome.msg"},
        {"EXAMPLES/../EXAMPLES/WELCOME.MSG", "examples/../examples/welcome.msg"},
        {"EXAMPLES/SUB DIR/NOTES.MSG", "examples/sub dir/Notes.Msg"},
        {"mixed/Hello.msg", "mixed/Hello.msg"},  // an exact match wins
        {"mixed/hello.msg", "mixed/hello.msg"},
        {"MIXED/HELLO.MSG", "mixed/HELLO.MSG"},
        {"mixed/hELLO.MSG", "mixed/HELLO.MSG"},  // several: the first by byte order
        {"Data/X.MSG", "data/x.msg"},            // only a directory serves as one
        {"EXAMPLES/", "examples/"},
        {(root_ / "EXAMPLES/WELCOME.MSG").string(), (root_ / "examples/welcome.msg").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("typed \"" + c.typed + "\"");
        EXPECT_EQ(files::ResolvePath(c.typed), c.resolved);
    }

    files::OpenInput("EXAMPLES/WELCOME.MSG", kChannel);
    EXPECT_EQ(files::ReadLine(kChannel), "<ID01>WELCOME");
    files::Close(kChannel);
    files::OpenInput("MIXED/hello.MSG", kChannel);
    EXPECT_EQ(files::ReadLine(kChannel), "upper");

    struct Missing {
        std::string typed;
        int error;
    } missing[] = {
        {"EXAMPLES/NOTHERE.MSG", qb::kErrFileNotFound},
        {"EXAMPLE/WELCOME.MSG", qb::kErrPathNotFound},
        {"EXAMPLES/WELCOME.MSG/X", qb::kErrPathNotFound},
        {"", qb::kErrBadFileName},
    };
    for (const Missing& m : missing) {
        SCOPED_TRACE("typed \"" + m.typed + "\"");
        EXPECT_EQ(ErrorOf([&] { files::ResolvePath(m.typed); }), m.error);
    }
}

}  // namespace
