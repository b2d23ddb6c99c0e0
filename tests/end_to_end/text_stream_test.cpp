// Files read and written as text streams, and the positions that messages report, through the
// real binary and real files (whose reads come in 64 KiB blocks).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/run_binary.hpp"

namespace polyref::testing {
namespace {

constexpr const char* prompt = "\r\nPress <ENTER> to terminate...";

struct Conversion {
    std::string name;
    std::string input;
    std::string output;
};

void PrintTo(const Conversion& conversion, std::ostream* out) {
    *out << conversion.name;
}

// Converts `input` as in.txt over an older, longer in.html, which must be replaced.
void expect_conversion(const std::string& input, const std::string& output) {
    TemporaryFolder folder;
    folder.write("in.txt", input);
    folder.write("in.html", "an older output, longer than any new one here\n");
    const RunResult result = run_binary({"in.txt"}, {folder.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, prompt);
    EXPECT_EQ(folder.read("in.html"), output);
}

class PlainText : public ::testing::TestWithParam<Conversion> {};

TEST_P(PlainText, IsCopiedUnderTheTextStreamRules) {
    expect_conversion(GetParam().input, GetParam().output);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, PlainText,
    ::testing::Values(
        Conversion{"empty", "", ""}, Conversion{"no_line_end", "no line end", "no line end"},
        Conversion{"line_feeds", "<p>one</p>\n<p>two</p>\n", "<p>one</p>\r\n<p>two</p>\r\n"},
        Conversion{"carriage_return_line_feeds", "<p>one</p>\r\n<p>two</p>\r\n",
                   "<p>one</p>\r\n<p>two</p>\r\n"},
        Conversion{"mixed_line_ends", "mixed\r\nends\nhere\r\n\n", "mixed\r\nends\r\nhere\r\n\r\n"},
        // A carriage return not followed by a line feed is an ordinary byte.
        Conversion{"lone_carriage_returns", "lone\rreturn\r", "lone\rreturn\r"},
        Conversion{"carriage_return_before_a_pair", "\r\r\n\r", "\r\r\n\r"},
        // Byte 26 ends the input, wherever it stands.
        Conversion{"byte_26_ends_the_input",
                   "before\x1a"
                   "after\n",
                   "before"},
        Conversion{"byte_26_first", "\x1a", ""},
        Conversion{"byte_26_after_a_carriage_return", "a\r\x1a\n", "a\r"},
        Conversion{"byte_26_inside_a_passage",
                   "$a\x1a"
                   "b$\n",
                   "&alpha;"},
        // Every other byte passes unchanged.
        Conversion{"other_bytes_unchanged", "\0\x01\x7f\x80\xce\xb1\xff\t\f"s,
                   "\0\x01\x7f\x80\xce\xb1\xff\t\f"s},
        // Escape characters.
        Conversion{"doubled_escape", "a$$b", "a$b"}, Conversion{"four_escapes", "$$$$", "$$"},
        Conversion{"three_escapes", "$$$a$", "$&alpha;"}, Conversion{"escape_last", "end$", "end"},
        Conversion{"passage_opening_with_a_line_feed", "$\nx$", "\r\n&xi;"},
        Conversion{"passage_opening_with_a_pair", "$\r\nx$", "\r\n&xi;"},
        Conversion{"passage_to_the_end", "$ab", "&alpha;&beta;"},
        Conversion{"doubled_escape_inside_a_passage", "$a$$b$", "&alpha;&beta;"},
        Conversion{"line_ends_inside_a_passage", "$a\r\nb\nc$", "&alpha;\r\n&beta;\r\n&chi;"},
        Conversion{"sigma_before_a_pair", "$s\r\n$", "&sigmaf;\r\n"}),
    [](const auto& info) { return info.param.name; });

// The reads of a file come in blocks of 64 KiB: every decision that looks at a following byte
// must work when that byte lies in the next block.
TEST(BlockBoundaries, DoNotChangeTheConversion) {
    const std::string tail = "$$ $as$ \r\n$a\r\nb$\n\r\n$-/a$";
    const std::string converted = "$ &alpha;&sigmaf; \r\n&alpha;\r\n&beta;\r\n\r\n-&#x1f71;";
    for (std::size_t length = 65520; length <= 65540; ++length) {
        SCOPED_TRACE(length);
        expect_conversion(std::string(length, 'x') + tail, std::string(length, 'x') + converted);
    }
}

struct Failure {
    std::string name;
    std::string input;
    std::string error;  // before the prompt
};

void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure.name;
}

class Positions : public ::testing::TestWithParam<Failure> {};

TEST_P(Positions, AreReportedInMessages) {
    TemporaryFolder folder;
    folder.write("in.txt", GetParam().input);
    const RunResult result = run_binary({"in.txt"}, {folder.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, GetParam().error + prompt);
}

std::string lines(int count, const std::string& line_end) {
    std::string text;
    for (int line = 0; line < count; ++line) {
        text += "line " + std::to_string(line) + line_end;
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, Positions,
    ::testing::Values(
        Failure{"first_line", "$/b$", "in.txt:1:4 Invalid diacritic combination: b with acute "},
        Failure{"line_40_after_line_feeds", lines(39, "\n") + "<p>$/b$",
                "in.txt:40:7 Invalid diacritic combination: b with acute "},
        Failure{"line_40_after_pairs", lines(39, "\r\n") + "<p>$/b$",
                "in.txt:40:7 Invalid diacritic combination: b with acute "},
        // A carriage return alone takes a column.
        Failure{"lone_carriage_return", "\r$/b$",
                "in.txt:1:5 Invalid diacritic combination: b with acute "},
        Failure{"lone_carriage_returns_then_a_pair", "a\r\rb\r\n$/b$",
                "in.txt:2:4 Invalid diacritic combination: b with acute "},
        // The byte right after a line feed.
        Failure{"after_a_line_feed", "$/\nb$",
                "in.txt:2:2 Invalid diacritic combination: b with acute "},
        Failure{"after_a_pair", "$/\r\nb$",
                "in.txt:2:2 Invalid diacritic combination: b with acute "},
        // Bytes looked at and put back count once.
        Failure{"sigma_put_back", "$s/b$",
                "in.txt:1:5 Invalid diacritic combination: b with acute "},
        Failure{"dash_put_back", "$-/b$",
                "in.txt:1:5 Invalid diacritic combination: b with acute "},
        Failure{"line_feed_put_back", "$s\n/b$",
                "in.txt:2:3 Invalid diacritic combination: b with acute "},
        Failure{"pair_put_back_by_sigma", "$s\r\n/b$",
                "in.txt:2:3 Invalid diacritic combination: b with acute "},
        Failure{"pair_put_back_by_bracket", "$[\r\n/b$",
                "in.txt:2:3 Invalid diacritic combination: b with acute "},
        Failure{"doubled_escapes", "a$$b$$$/b$",
                "in.txt:1:10 Invalid diacritic combination: b with acute "},
        // Each check, with its message.
        Failure{"breathings", "x $<>a$",
                "in.txt:1:7 Cannot mix different breathings: a with rough smooth "},
        Failure{"accents", "x $/\\ $",
                "in.txt:1:7 Cannot mix different accents:   with acute grave "},
        Failure{"more_than_three", "$<=|/a$",
                "in.txt:1:7 More than three diacritics together: a with rough acute diaeresis "
                "iota subscript"},
        Failure{"invalid_combination", "$<b>$",
                "in.txt:1:4 Invalid diacritic combination: b with rough "}),
    [](const auto& info) { return info.param.name; });

// Lines longer than a block, and line ends on either side of a block boundary.
TEST(LongLines, ReportTheirColumnsAcrossBlocks) {
    for (const std::size_t length : {65533u, 65534u, 65535u, 65536u, 65537u, 131072u, 200000u}) {
        SCOPED_TRACE(length);
        TemporaryFolder folder;
        folder.write("in.txt", std::string(length, 'x') + "$/b$\n");
        const RunResult result = run_binary({"in.txt"}, {folder.path()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.standard_error, "in.txt:1:" + std::to_string(length + 4) +
                                             " Invalid diacritic combination: b with acute " +
                                             prompt);
        EXPECT_EQ(folder.read("in.html"), std::string(length, 'x'));
    }
    for (const std::string line_end : {"\n", "\r\n"}) {
        for (std::size_t length = 65533; length <= 65537; ++length) {
            SCOPED_TRACE(::testing::PrintToString(line_end) + " after " + std::to_string(length));
            TemporaryFolder folder;
            folder.write("in.txt", std::string(length, 'y') + line_end + "zz$/b$\n");
            const RunResult result = run_binary({"in.txt"}, {folder.path()});
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(
                result.standard_error,
                std::string("in.txt:2:6 Invalid diacritic combination: b with acute ") + prompt);
            EXPECT_EQ(folder.read("in.html"), std::string(length, 'y') + "\r\nzz");
        }
    }
}

}  // namespace
}  // namespace polyref::testing
