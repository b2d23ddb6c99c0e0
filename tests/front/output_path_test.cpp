#include "front/output_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace polyref::front {
namespace {

struct PathCase {
    std::string input;
    std::string output;
};

class OutputPathFor : public ::testing::TestWithParam<PathCase> {};

TEST_P(OutputPathFor, ReplacesTheExtensionOfTheFileNameOnly) {
    EXPECT_EQ(output_path_for(GetParam().input, PathStyle::posix), GetParam().output);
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

class WindowsOutputPathFor : public ::testing::TestWithParam<PathCase> {};

TEST_P(WindowsOutputPathFor, ReplacesTheExtensionOfTheFileNameOnly) {
    EXPECT_EQ(output_path_for(GetParam().input, PathStyle::windows), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsOutputPathFor,
    ::testing::Values(
        PathCase{"notes.txt", "notes.html"}, PathCase{"notes", "notes.html"},
        PathCase{"archive.tar.gz", "archive.tar.html"},
        // Both slashes separate folders, in any mix.
        PathCase{"C:\\pages\\notes.txt", "C:\\pages\\notes.html"},
        PathCase{"dir.old\\notes", "dir.old\\notes.html"},
        PathCase{"dir.old/notes", "dir.old/notes.html"},
        PathCase{"a.d\\b.d/page", "a.d\\b.d/page.html"},
        PathCase{"a.d/b.d\\page", "a.d/b.d\\page.html"}, PathCase{"..\\notes", "..\\notes.html"},
        PathCase{"dir.d\\", "dir.d\\.html"},
        PathCase{"\\\\server\\share.d\\notes", "\\\\server\\share.d\\notes.html"},
        PathCase{"\\\\?\\C:\\pages.d\\notes", "\\\\?\\C:\\pages.d\\notes.html"},
        // A drive ends the folder part: `C:notes` is notes in the current folder of drive C.
        PathCase{"C:notes", "C:notes.html"}, PathCase{"c:notes.txt", "c:notes.html"},
        PathCase{"C:.profile", "C:.html"},
        // Only a letter and a colon in front make a drive.
        PathCase{"a.b:c", "a.html"}, PathCase{"1.:notes", "1.html"},
        // Bytes beyond ASCII (UTF-8 names) are copied as they are.
        PathCase{"\xce\xb1.d\\\xce\xb2", "\xce\xb1.d\\\xce\xb2.html"}));

TEST(OutputPathForLongPaths, HasNoLengthLimit) {
    const std::string directory(300, 'd');
    const std::string name(1000, 'n');
    for (const PathStyle style : {PathStyle::posix, PathStyle::windows}) {
        EXPECT_EQ(output_path_for(directory + ".x/" + name + ".txt", style),
                  directory + ".x/" + name + ".html");
        EXPECT_EQ(output_path_for(directory + ".x/" + name, style),
                  directory + ".x/" + name + ".html");
    }
    EXPECT_EQ(output_path_for(directory + ".x\\" + name + ".txt", PathStyle::windows),
              directory + ".x\\" + name + ".html");
}

}  // namespace
}  // namespace polyref::front
