// The tmux server of a test lives in the test's own scratch folder and goes
// with it: nothing is left behind in the system's temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/tmux_session.h"

namespace qb::testing {
namespace {

namespace fs = std::filesystem;

TEST(TmuxSessionSocket, LiesInTheSessionsScratchFolderAndIsRemovedWithIt) {
    QB_SKIP_WITHOUT_TMUX();
    fs::path socket;
    {
        TmuxSession session;
        ASSERT_TRUE(session.Start({"true"})) << session.error();
        socket = session.socket();
        EXPECT_TRUE(fs::is_socket(socket)) << socket;
        // A folder of its own, two levels below the temporary folder: not
        // tmux's shared folder there.
        EXPECT_EQ(socket.parent_path().parent_path().parent_path(), fs::temp_directory_path()) << socket;
        EXPECT_EQ(socket.parent_path().filename(), "tmux") << socket;
    }
    EXPECT_FALSE(fs::exists(socket.parent_path())) << socket;
}

}  // namespace
}  // namespace qb::testing
