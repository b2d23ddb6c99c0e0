// A page with many kinds of passages and both kinds of line ends, converted by the binary and
// compared byte for byte with an output checked by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/run_binary.hpp"

namespace polyref::testing {
namespace {

const std::filesystem::path data =
    std::filesystem::path(POLYREF_SOURCE_DIR) / "tests" / "end_to_end" / "data";

TEST(IliadPage, ConvertsToTheReviewedHtml) {
    const std::optional<std::string> source = read_file_bytes(data / "iliad_page.txt");
    const std::optional<std::string> expected = read_file_bytes(data / "iliad_page.html");
    ASSERT_TRUE(source.has_value());
    ASSERT_TRUE(expected.has_value());
    // Both kinds of line end must really be there; a checkout that rewrote them would not test.
    ASSERT_NE(source->find("\r\n"), std::string::npos);
    ASSERT_NE(source->find(">\n"), std::string::npos);

    TemporaryFolder folder;
    folder.write("iliad.txt", *source);
    const RunResult result = run_binary({"iliad.txt"}, {folder.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "\r\nPress <ENTER> to terminate...");
    EXPECT_EQ(folder.read("iliad.html"), expected);
}

}  // namespace
}  // namespace polyref::testing
