#include "cli/output_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace polyref::cli {
namespace {

struct PathCase {
    std::string input;
    std::string output;
};

class OutputPathFor : public ::testing::TestWithParam<PathCase> {};

TEST_P(OutputPathFor, ReplacesTheExtensionOfTheFileNameOnly) {
    EXPECT_EQ(output_path_for(GetParam().input), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputPathFor,
    ::testing::Values(
        // The extension, from the last dot of the file name, becomes ".html".
        PathCase{"notes.txt", "notes.html"}, PathCase{"archive.tar.gz", "archive.tar.html"},
        PathCase{"name.", "name.html"}, PathCase{".profile", ".html"},
        PathCase{"notes.html", "notes.html"}, PathCase{"-e", "-e.html"}, PathCase{"..", "..html"},
        PathCase{"a.b.c.d", "a.b.c.html"},
        // A file name without a dot keeps all of it.
        PathCase{"notes", "notes.html"}, PathCase{"-", "-.html"},
        // Dots of directory names are never taken for the extension.
        PathCase{"site.old/notes", "site.old/notes.html"}, PathCase{"../notes", "../notes.html"},
        PathCase{"./notes", "./notes.html"}, PathCase{"dir/.profile", "dir/.html"},
        PathCase{"a.d/b.d/page.txt", "a.d/b.d/page.html"},
        PathCase{"/srv/www.site/index", "/srv/www.site/index.html"},
        PathCase{"/srv/www.site/index.src", "/srv/www.site/index.html"},
        // An empty file name after the last separator.
        PathCase{"dir.d/", "dir.d/.html"},
        // A backslash is an ordinary byte of a file name here, not a separator.
        PathCase{"a.b\\c", "a.html"},
        // Bytes beyond ASCII are copied as they are.
        PathCase{"\xce\xb1.d/\xce\xb2", "\xce\xb1.d/\xce\xb2.html"}));

TEST(OutputPathForLongPaths, HasNoLengthLimit) {
    const std::string directory(300, 'd');
    const std::string name(1000, 'n');
    EXPECT_EQ(output_path_for(directory + ".x/" + name + ".txt"),
              directory + ".x/" + name + ".html");
    EXPECT_EQ(output_path_for(directory + ".x/" + name), directory + ".x/" + name + ".html");
}

}  // namespace
}  // namespace polyref::cli
