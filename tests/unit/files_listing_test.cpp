// Drive, directory and file lists of the file chooser, and its patterns.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/files/internal.h"
#include "support/error_of.h"

namespace fs = std::filesystem;
namespace files = qb::files;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Names = std::vector<std::string>;

using qb::testing::ErrorOf;

class Listing : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "qb-list-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root_ = templ;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void Touch(const std::string& name) { std::ofstream(root_ / name) << "x"; }
    std::string Root() const { return root_.string(); }
    fs::path root_;
};

TEST_F(Listing, FilesMatchingThePattern) {
    for (const char* name : {"b.msg", "A.MSG", "c.Msg", "B.MSG", "notes.txt", "README", ".hidden.msg",
                             "msg", "x.msg.bak"}) {
        Touch(name);
    }
    fs::create_directory(root_ / "sub.msg");
    ASSERT_EQ(::mkfifo((root_ / "pipe.msg").c_str(), 0600), 0);
    fs::create_symlink("b.msg", root_ / "link.msg");
    fs::create_symlink("gone.msg", root_ / "dead.msg");
    fs::create_symlink("sub.msg", root_ / "dirlink.msg");

    // Regular files only (links followed), no dot files, case ignored,
    // sorted without regard to case with byte order between equals.
    EXPECT_THAT(files::ListFiles(Root(), "*.MSG"), ElementsAre("A.MSG", "B.MSG", "b.msg", "c.Msg", "link.msg"));
    EXPECT_THAT(files::ListFiles(Root(), "*.msg"), ElementsAre("A.MSG", "B.MSG", "b.msg", "c.Msg", "link.msg"));
    EXPECT_THAT(files::ListFiles(Root(), "?.MSG"), ElementsAre("A.MSG", "B.MSG", "b.msg", "c.Msg"));
    EXPECT_THAT(files::ListFiles(Root(), "*.*"),
                ElementsAre("A.MSG", "B.MSG", "b.msg", "c.Msg", "link.msg", "msg", "notes.txt", "README",
                            "x.msg.bak"));
    EXPECT_THAT(files::ListFiles(Root(), "*.TXT"), ElementsAre("notes.txt"));
    EXPECT_THAT(files::ListFiles(Root(), "*.XYZ"), IsEmpty());
    EXPECT_THAT(files::ListFiles(Root() + "/sub.msg", "*.*"), IsEmpty());
}

TEST_F(Listing, Directories) {
    for (const char* name : {"beta", "Alpha", "alpha", ".git", "Zeta"}) fs::create_directory(root_ / name);
    Touch("file");
    fs::create_symlink("beta", root_ / "linkdir");
    fs::create_symlink("file", root_ / "linkfile");
    fs::create_symlink("nowhere", root_ / "dead");
    EXPECT_THAT(files::ListDirectories(Root()), ElementsAre("Alpha", "alpha", "beta", "linkdir", "Zeta"));
    EXPECT_THAT(files::ListDirectories(Root() + "/beta"), IsEmpty());
}

TEST_F(Listing, EmptyDirectoryNameIsTheCurrentDirectory) {
    Touch("here.msg");
    fs::create_directory(root_ / "inner");
    fs::path saved = fs::current_path();
    fs::current_path(root_);
    Names listed = files::ListFiles("", "*.MSG");
    Names dirs = files::ListDirectories("");
    fs::current_path(saved);
    EXPECT_THAT(listed, ElementsAre("here.msg"));
    EXPECT_THAT(dirs, ElementsAre("inner"));
}

TEST_F(Listing, UnlistableDirectory) {
    Touch("plain");
    for (const std::string& dir : {Root() + "/missing", Root() + "/plain"}) {
        SCOPED_TRACE(dir);
        EXPECT_EQ(ErrorOf([&] { files::ListFiles(dir, "*.*"); }), qb::kErrPathNotFound);
        EXPECT_EQ(ErrorOf([&] { files::ListDirectories(dir); }), qb::kErrPathNotFound);
    }
    if (::geteuid() != 0) {
        fs::create_directory(root_ / "locked");
        fs::permissions(root_ / "locked", fs::perms::none);
        EXPECT_EQ(ErrorOf([&] { files::ListFiles(Root() + "/locked", "*.*"); }), qb::kErrPathNotFound);
        fs::permissions(root_ / "locked", fs::perms::owner_all);
    }
}

TEST(Pattern, Matches) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"WELCOME.MSG", "*.MSG", true},
        {"welcome.msg", "*.MSG", true},
        {"Welcome.Msg", "*.msg", true},
        {"welcome.msgx", "*.MSG", false},
        {"welcome.ms", "*.MSG", false},
        {"a.b.msg", "*.MSG", true},
        {".msg", "*.MSG", true},
        {"msg", "*.MSG", false},
        {"A.MSG", "?.MSG", true},
        {"AB.MSG", "?.MSG", false},
        {".MSG", "?.MSG", false},
        {"AB.MSG", "A?.M?G", true},
        {"README", "*.*", true},  // no extension: still every name
        {"a.b", "*.*", true},
        {"README", "READ*.*", true},
        {"README", "*.", true},
        {"READ.ME", "*.", false},
        {"README", "*", true},
        {"", "*", true},
        {"anything", "", true},
        {"abc", "abc", true},
        {"abc", "ABC", true},
        {"abcd", "abc", false},
        {"abc", "a*c", true},
        {"ac", "a*c", true},
        {"abxbc", "a*bc", true},   // backtracking to the star
        {"abxbd", "a*bc", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
        {"x*y", "x*y", true},
        {"\xe9t\xe9.msg", "*.MSG", true},  // bytes above 127 pass as they are
        {"\xc9T\xc9.MSG", "\xe9t\xe9.msg", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(files::MatchesPattern(c.name, c.pattern), c.match)
            << "name \"" << c.name << "\", pattern \"" << c.pattern << "\"";
    }
}

TEST(Drives, WhichMountsCount) {
    struct Case {
        const char* device;
        const char* mountPoint;
        const char* type;
        bool drive;
    } cases[] = {
        {"/dev/sda1", "/", "ext4", true},
        {"overlay", "/", "overlay", true},
        {"/dev/sda2", "/home", "ext4", true},
        {"/dev/sdb1", "/media/usb", "vfat", true},
        {"/dev/sdc1", "/mnt/backup", "xfs", true},
        {"server:/export", "/srv/share", "nfs4", true},
        {"//host/share", "/mnt/smb", "cifs", true},
        {"/dev/sdd1", "/run/media/anna/STICK", "exfat", true},
        {"tmpfs", "/tmp", "tmpfs", true},
        {"proc", "/proc", "proc", false},
        {"sysfs", "/sys", "sysfs", false},
        {"cgroup2", "/sys/fs/cgroup", "cgroup2", false},
        {"devpts", "/dev/pts", "devpts", false},
        {"udev", "/dev", "devtmpfs", false},
        {"tmpfs", "/dev/shm", "tmpfs", false},
        {"tmpfs", "/run", "tmpfs", false},
        {"tmpfs", "/run/user/1000", "tmpfs", false},
        {"tmpfs", "/run/media", "tmpfs", false},
        {"/dev/sda1", "/run/systemd/mount-rootfs", "ext4", false},
        {"gvfsd-fuse", "/home/anna/.gvfs", "fuse.gvfsd-fuse", false},
        {"/dev/loop3", "/snap/core/1234", "squashfs", false},
        {"overlay", "/var/lib/docker/overlay2/x/merged", "overlay", false},
        {"mqueue", "/mqueue", "mqueue", false},
        {"none", "relative", "ext4", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(files::internal::IsDriveMount(c.device, c.mountPoint, c.type), c.drive)
            << c.device << " on " << c.mountPoint << " type " << c.type;
    }
}

TEST_F(Listing, DrivesFromAMountTable) {
    fs::create_directory(root_ / "my drive");
    fs::create_directory(root_ / "b");
    fs::create_directory(root_ / "a");
    std::ofstream(root_ / "file") << "x";
    std::string r = Root();
    std::string table = "proc /proc proc rw 0 0\n"
                        "/dev/sda1 / ext4 rw 0 0\n"
                        "/dev/sdb1 " + r + "/b ext4 rw 0 0\n"
                        "/dev/sdc1 " + r + "/my\\040drive vfat rw 0 0\n"
                        "/dev/sdd1 " + r + "/a ext4 rw 0 0\n"
                        "/dev/sdd1 " + r + "/a ext4 rw 0 0\n"       // mounted twice
                        "/dev/sde1 " + r + "/gone ext4 rw 0 0\n"    // no such directory
                        "/dev/sda1 " + r + "/file ext4 rw 0 0\n"    // a bind-mounted file
                        "garbage\n"
                        "\n";
    EXPECT_THAT(files::internal::DrivesFromMounts(table), ElementsAre("/", r + "/a", r + "/b", r + "/my drive"));
    EXPECT_THAT(files::internal::DrivesFromMounts(""), ElementsAre("/"));
}

TEST(Drives, OfThisSystem) {
    Names drives = files::Drives();
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives.front(), "/");
    for (const std::string& d : drives) {
        EXPECT_TRUE(fs::is_directory(d)) << d;
        EXPECT_NE(d.rfind("/proc", 0), 0u) << d;
        EXPECT_NE(d.rfind("/sys", 0), 0u) << d;
    }
}

}  // namespace
