// The operating system's file system as the command line sees it: what check_output answers decides
// whether the output is emptied, so it must answer input whenever it cannot tell, and holds_bytes
// only for a file with bytes to lose.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cli/platform.hpp"
#include "support/run_binary.hpp"

namespace polyref::testing {
namespace {

TEST(SystemFileSystem, CheckOutputAnswersInputForOneFileAndWhenItCannotTell) {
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

    EXPECT_EQ(files->check_output(input, same), cli::OutputState::input);
    EXPECT_EQ(files->check_output(input, other), cli::OutputState::holds_bytes);
    // A handle that cannot be looked at (here closed) must not pass for another file: the output
    // would be emptied next.
    EXPECT_TRUE(files->close(other));
    EXPECT_EQ(files->check_output(input, other), cli::OutputState::input);
    // NOLINTNEXTLINE(readability-suspicious-call-argument)
    EXPECT_EQ(files->check_output(other, input), cli::OutputState::input);

    EXPECT_TRUE(files->close(same));
    EXPECT_TRUE(files->close(input));
    EXPECT_EQ(folder.read("page.txt"), "text\n");
}

TEST(SystemFileSystem, OnlyAnOutputHoldingBytesIsToBeEmptied) {
    TemporaryFolder folder;
    folder.write("page.txt", "text\n");
    folder.write("empty.html", "");
    folder.write("old.html", "an older, longer output\n");
    const std::unique_ptr<cli::FileSystem> files = cli::make_system_file_system();
    const cli::FileHandle input = files->open_input((folder.path() / "page.txt").string());
    ASSERT_NE(input, cli::no_file);
    const struct {
        std::string path;
        cli::OutputState state;
    } cases[] = {
        {(folder.path() / "new.html").string(), cli::OutputState::empty},
        {(folder.path() / "empty.html").string(), cli::OutputState::empty},
        {(folder.path() / "old.html").string(), cli::OutputState::holds_bytes},
        {"/dev/null", cli::OutputState::empty},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path);
        const cli::FileHandle output = files->open_output(item.path);
        ASSERT_NE(output, cli::no_file);
        EXPECT_EQ(files->check_output(input, output), item.state);
        if (item.state == cli::OutputState::holds_bytes) {
            EXPECT_TRUE(files->truncate(output));
        }
        EXPECT_TRUE(files->close(output));
    }
    EXPECT_TRUE(files->close(input));
    EXPECT_EQ(folder.read("old.html"), "");
    EXPECT_EQ(folder.read("page.txt"), "text\n");
}

}  // namespace
}  // namespace polyref::testing
