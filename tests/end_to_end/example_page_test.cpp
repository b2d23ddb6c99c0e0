// The bundled example page, converted by the binary, must match the committed result byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/run_binary.hpp"

namespace polyref::testing {
namespace {

const std::filesystem::path examples = std::filesystem::path(POLYREF_SOURCE_DIR) / "examples";

TEST(ExamplePage, ConvertsToTheCommittedHtml) {
    const std::optional<std::string> source = read_file_bytes(examples / "odyssey.txt");
    const std::optional<std::string> expected = read_file_bytes(examples / "odyssey.html");
    ASSERT_TRUE(source.has_value());
    ASSERT_TRUE(expected.has_value());

    TemporaryFolder folder;
    folder.write("odyssey.txt", *source);
    const RunResult result = run_binary({"odyssey.txt"}, {folder.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "\r\nPress <ENTER> to terminate...");
    const std::optional<std::string> converted = folder.read("odyssey.html");
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(*converted, *expected);
}

// The committed page is what a reader downloads: plain ASCII with CR LF line ends, every passage
// replaced, so no transliteration key or escape character is left over.
TEST(ExamplePage, CommittedHtmlHoldsNoTransliteration) {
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
