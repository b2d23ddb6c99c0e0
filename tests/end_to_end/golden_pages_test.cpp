// Pages converted by the binary must match their reviewed output byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "support/run_binary.hpp"

namespace polyref::testing {
namespace {

const std::filesystem::path source_dir(POLYREF_SOURCE_DIR);
const std::filesystem::path examples = source_dir / "examples";

// A page and its output as reviewed by hand.
struct GoldenPage {
    const char* name;
    std::filesystem::path source;
    std::filesystem::path expected;
};

void PrintTo(const GoldenPage& page, std::ostream* out) {
    *out << page.name;
}

class GoldenPages : public ::testing::TestWithParam<GoldenPage> {};

TEST_P(GoldenPages, ConvertToTheReviewedHtml) {
    const std::optional<std::string> source = read_file_bytes(GetParam().source);
    const std::optional<std::string> expected = read_file_bytes(GetParam().expected);
    ASSERT_TRUE(source.has_value());
    ASSERT_TRUE(expected.has_value());

    TemporaryFolder folder;
    folder.write("page.txt", *source);
    const RunResult result = run_binary({"page.txt"}, {folder.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "\r\nPress <ENTER> to terminate...");
    const std::optional<std::string> converted = folder.read("page.html");
    ASSERT_TRUE(converted.has_value());
    EXPECT_TRUE(*converted == *expected) << "the output differs from " << GetParam().expected;
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, GoldenPages,
    ::testing::Values(
        // The bundled example of the README.
        GoldenPage{"odyssey", examples / "odyssey.txt", examples / "odyssey.html"},
        // Many kinds of passages and both kinds of line ends.
        GoldenPage{"iliad", source_dir / "tests/end_to_end/data/iliad_page.txt",
                   source_dir / "tests/end_to_end/data/iliad_page.html"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both kinds of line end must really be in the Iliad page; a checkout that rewrote them would
// not test them.
TEST(GoldenPages, IliadPageKeepsBothKindsOfLineEnd) {
    const std::optional<std::string> source =
        read_file_bytes(source_dir / "tests/end_to_end/data/iliad_page.txt");
    ASSERT_TRUE(source.has_value());
    EXPECT_NE(source->find("\r\n"), std::string::npos);
    EXPECT_NE(source->find(">\n"), std::string::npos);
}

// The committed page is what a reader downloads: plain ASCII with CR LF line ends, every passage
// replaced, so no transliteration key or escape character is left over.
TEST(GoldenPages, CommittedExampleHoldsNoTransliteration) {
    const std::optional<std::string> page = read_file_bytes(examples / "odyssey.html");
    ASSERT_TRUE(page.has_value());
    for (std::size_t at = 0; at < page->size(); ++at) {
        const auto byte = static_cast<unsigned char>((*page)[at]);
        ASSERT_LT(byte, 0x80) << "non-ASCII byte at offset " << at;
        ASSERT_NE(byte, '$') << "escape character left at offset " << at;
        if (byte == '\n') {
            ASSERT_TRUE(at > 0 && (*page)[at - 1] == '\r') << "bare line feed at offset " << at;
        }
    }
    // The first words of the poem, as reviewed against the tables by hand.
    EXPECT_NE(page->find("&#x1f04;&nu;&delta;&rho;&alpha; &mu;&omicron;&iota; "
                         "&#x1f14;&nu;&nu;&epsilon;&pi;&epsilon;, &Mu;&omicron;&#x1fe6;&sigma;"
                         "&alpha;,"),
              std::string::npos);
}

}  // namespace
}  // namespace polyref::testing
