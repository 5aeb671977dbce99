// Files written whole (the metrics file): the old file is replaced by a
// rename, never rewritten in place, no scratch file stays behind, and a
// folder that is missing or cannot be written is an error naming it.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/files.h"
#include "support/board_process.h"

namespace fs = std::filesystem;

namespace qb::testing {
namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, hidden ones included.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A reader that holds the old file (a second link to it, as an open
// descriptor would) still reads it whole: the new one came by a rename.
TEST(ReplaceFile, ReplacesByARenameAndLeavesNoScratchFile) {
    ScratchDir dir;
    const std::string path = dir.Write("signs.prom", "old contents\n");
    ASSERT_EQ(::link(path.c_str(), dir.File("held").c_str()), 0);
    files::ReplaceFile(path, "new contents\n", "metrics file");
    EXPECT_EQ(Contents(path), "new contents\n");
    EXPECT_EQ(Contents(dir.File("held")), "old contents\n");
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"held", "signs.prom"}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "a collector running as another user reads it";

    // A file that is not there yet is made; an empty content is a file too.
    files::ReplaceFile(dir.File("new.prom"), "", "metrics file");
    EXPECT_TRUE(fs::is_regular_file(dir.File("new.prom")));
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"held", "new.prom", "signs.prom"}));
}

TEST(ReplaceFile, WhatCannotBeReplacedIsAnErrorNamingIt) {
    ScratchDir dir;
    dir.Write("plain-file", "x");
    const std::string message = dir.Write("SIGNS.MSG", "<ID01>ONE\r\n");
    ASSERT_EQ(::symlink(message.c_str(), dir.File("link.prom").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.File("fifo.prom").c_str(), 0644), 0);
    fs::create_directories(dir.File("locked"));
    fs::create_directories(dir.File("a-folder"));
    fs::permissions(dir.File("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const bool root = ::geteuid() == 0;  // root writes into a read-only folder all the same
    const struct {
        std::string path;
        int number;
        std::string said;
    } cases[] = {
        {dir.File("no-such/x.prom"), kErrPathNotFound,
         "the folder " + dir.File("no-such") + " does not exist"},
        {dir.File("plain-file/x.prom"), kErrPathNotFound, dir.File("plain-file") + " is not a folder"},
        {dir.File("locked/x.prom"), kErrPermissionDenied,
         "the folder " + dir.File("locked") + " cannot be written"},
        {dir.File("a-folder"), files::kErrPathFileAccess, "is a folder, not a file"},
        {dir.File("a-folder/"), kErrBadFileName, "names a folder, not a file"},
        // A rename would put a file where these are.
        {dir.File("link.prom"), files::kErrPathFileAccess, "is a symbolic link"},
        {dir.File("fifo.prom"), files::kErrPathFileAccess, "is a FIFO, not a regular file"},
        {"/dev/null", files::kErrPathFileAccess, "is not a regular file"},
        {message, files::kErrPathFileAccess, "is the message file " + message},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (root && c.number == kErrPermissionDenied) continue;
        try {
            files::CheckReplaceable(c.path, "metrics file", message);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), c.number) << e.what();
            const std::string said = e.what();
            EXPECT_NE(said.find("metrics file " + c.path + ": "), std::string::npos) << said;
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }
    }
    fs::permissions(dir.File("locked"), fs::perms::owner_all);
    // The check leaves nothing behind.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"SIGNS.MSG", "a-folder", "fifo.prom", "link.prom",
                                                           "locked", "plain-file"}));
    EXPECT_TRUE(fs::is_empty(dir.File("a-folder")));
    // Something put in the file's place since the check is refused at the
    // end too, and left as it is.
    try {
        files::ReplaceFile(dir.File("link.prom"), "new\n", "metrics file");
        ADD_FAILURE() << "a link was replaced";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), files::kErrPathFileAccess) << e.what();
    }
    EXPECT_TRUE(fs::is_symlink(dir.File("link.prom")));
    EXPECT_EQ(Contents(message), "<ID01>ONE\r\n");
}

}  // namespace
}  // namespace qb::testing
