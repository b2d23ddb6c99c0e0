#include <gtest/gtest.h>

#include "support/run_binary.hpp"

namespace polyref::testing {
namespace {

TEST(EndToEndSmoke, ConvertsAFileAndPrompts) {
    TemporaryFolder folder;
    folder.write("notes.txt", "<p>$</as$\n");
    const RunResult result = run_binary({"notes.txt"}, {folder.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "\r\nPress <ENTER> to terminate...");
    EXPECT_EQ(folder.read("notes.html"), "<p>&#x1f05;&sigmaf;\r\n");
}

}  // namespace
}  // namespace polyref::testing
