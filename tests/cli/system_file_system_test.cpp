// The operating system's file system as the command line sees it: what same_file answers decides
// whether the output is emptied, so it must answer yes whenever it cannot tell.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cli/platform.hpp"
#include "support/run_binary.hpp"

namespace polyref::testing {
namespace {

TEST(SystemFileSystem, SameFileAnswersYesForOneFileAndWhenItCannotTell) {
    TemporaryFolder folder;
    folder.write("page.txt", "text\n");
    folder.write("other.txt", "other\n");
    const std::unique_ptr<cli::FileSystem> files = cli::make_system_file_system();
    const std::string page = (folder.path() / "page.txt").string();
    const cli::FileHandle input = files->open_input(page);
    const cli::FileHandle same = files->open_output(page);
    const cli::FileHandle other = files->open_output((folder.path() / "other.txt").string());
    ASSERT_NE(input, cli::no_file);
    ASSERT_NE(same, cli::no_file);
    ASSERT_NE(other, cli::no_file);

    EXPECT_TRUE(files->same_file(input, same));
    EXPECT_FALSE(files->same_file(input, other));
    // A handle that cannot be looked at (here closed) must not pass for another file: the output
    // would be emptied next.
    EXPECT_TRUE(files->close(other));
    EXPECT_TRUE(files->same_file(input, other));
    EXPECT_TRUE(files->same_file(other, input));  // NOLINT(readability-suspicious-call-argument)

    EXPECT_TRUE(files->close(same));
    EXPECT_TRUE(files->close(input));
    EXPECT_EQ(folder.read("page.txt"), "text\n");
}

}  // namespace
}  // namespace polyref::testing
