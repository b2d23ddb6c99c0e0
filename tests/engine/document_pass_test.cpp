#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "engine/conversion_checks.hpp"
#include "engine/writer.hpp"

namespace polyref::engine_tests {
namespace {

using TextCase = ConversionCase;

class PlainTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(PlainTextTest, WritesTheExpectedBytes) {
    expect_conversion(GetParam().input, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    OutsidePassages, PlainTextTest,
    ::testing::Values(
        TextCase{"empty", "", ""}, TextCase{"plain", "<p>Hello, world</p>", "<p>Hello, world</p>"},
        TextCase{"bare_line_feeds_gain_carriage_returns", "a\nb\n\nc", "a\r\nb\r\n\r\nc"},
        TextCase{"carriage_return_line_feed_kept", "a\r\nb\r\n", "a\r\nb\r\n"},
        TextCase{"lone_carriage_return_kept", "a\rb\r", "a\rb\r"},
        TextCase{"carriage_return_before_a_pair", "\r\r\n\r", "\r\r\n\r"},
        TextCase{"line_feed_then_carriage_return", "\n\r", "\r\n\r"},
        TextCase{"byte_26_ends_the_input",
                 bytes("ab\x1a"
                       "cd\ne$x$"),
                 "ab"},
        TextCase{"byte_26_first",
                 bytes("\x1a"
                       "abc"),
                 ""},
        TextCase{"byte_26_splits_a_pair", bytes("a\r\x1a\n"), "a\r"},
        TextCase{"nul_and_high_bytes", bytes("\0a\x80\xff\x7f\x01\0"),
                 bytes("\0a\x80\xff\x7f\x01\0")},
        TextCase{"doubled_escape", "a$$b", "a$b"}, TextCase{"four_escapes", "$$$$", "$$"},
        TextCase{"three_escapes_open_a_passage", "$$$a$b", "$&alpha;b"},
        TextCase{"escape_last", "a$", "a"},
        TextCase{"escape_then_line_feed", "$\na$b", "\r\n&alpha;b"},
        TextCase{"escape_then_carriage_return_line_feed", "$\r\na$b", "\r\n&alpha;b"},
        TextCase{"escape_before_byte_26", bytes("x$\x1a$$"), "x"},
        TextCase{"passage_to_end_of_input", "a$bc", "a&beta;&chi;"},
        TextCase{"doubled_escape_inside_closes_and_reopens", "$a$$b$c", "&alpha;&beta;c"},
        TextCase{"passage_close_then_doubled_escape", "$a$$$b", "&alpha;$b"},
        TextCase{"line_feed_after_a_passage", "$a$\n$b$\r\n", "&alpha;\r\n&beta;\r\n"},
        TextCase{"byte_26_inside_a_passage", bytes("$a\x1a/\\b$"), "&alpha;"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the text rules make of input without escape characters, byte by byte.
std::string copy_as_text(const std::string& input) {
    std::string output;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char byte = input[i];
        if (byte == 26) {
            break;
        }
        if (byte == '\r' && i + 1 < input.size() && input[i + 1] == '\n') {
            continue;  // the line feed writes the pair
        }
        if (byte == '\n') {
            output += '\r';
        }
        output += byte;
    }
    return output;
}

// Long runs cross the 64 KiB input blocks and the output buffer; line ends are dense so that
// pairs fall across every kind of boundary.
TEST(PlainText, LongInputIsCopiedUnderTheTextRules) {
    std::mt19937 generator(20240611);
    std::uniform_int_distribution<int> pick(0, 11);
    std::string input;
    for (int i = 0; i < 300000; ++i) {
        const int choice = pick(generator);
        input += choice < 3 ? '\r' : choice < 6 ? '\n' : static_cast<char>(0x80 + choice * 9);
    }
    const std::string expected = copy_as_text(input);
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{4093},
                                    std::size_t{65535}, std::size_t{65537}}) {
        SCOPED_TRACE("block limit " + std::to_string(limit));
        const MemoryConversion result = convert(input, limit);
        EXPECT_FALSE(result.failure);
        EXPECT_TRUE(result.output == expected);  // too long to print on a mismatch
    }
}

// A line end written just before the output buffer fills leaves the buffer a little past its
// limit; the long run that follows must start a new buffer, not overrun this one (the sanitizer
// build sees an overrun even when the bytes come out right).
TEST(PlainText, LongLinesCrossTheOutputBufferAfterALineEnd) {
    std::string input(output_block_size - 1, 'a');  // the line end then ends one past the limit
    input += '\n';
    input.append(5000, 'b');
    input += '\n';
    const std::string expected = copy_as_text(input);
    for (const std::size_t limit : {std::size_t{0}, std::size_t{4096}}) {
        SCOPED_TRACE("block limit " + std::to_string(limit));
        const MemoryConversion result = convert(input, limit);
        EXPECT_FALSE(result.failure);
        EXPECT_TRUE(result.output == expected);  // too long to print on a mismatch
    }
}

TEST(PlainText, EveryByteValueButTheEscapeAndByte26IsCopied) {
    std::string input;
    for (int byte = 0; byte < 256; ++byte) {
        if (byte != '$' && byte != 26) {
            input += static_cast<char>(byte);
        }
    }
    expect_conversion(input, copy_as_text(input));
}

TEST(PlainText, FatalErrorOnLine40ReportsLine40) {
    for (const std::string line_end : {"\n", "\r\n"}) {
        std::string input;
        for (int line = 1; line < 40; ++line) {
            input += "plain text " + std::to_string(line) + line_end;
        }
        input += "ab$/\\a$ and more" + line_end;
        std::string before;
        for (int line = 1; line < 40; ++line) {
            before += "plain text " + std::to_string(line) + "\r\n";
        }
        expect_conversion(input, before + "ab",
                          "input.txt:40:7 Cannot mix different accents: a with acute grave ");
    }
}

// The output of a passage ends where the passage does: text after it is copied again.
TEST(PlainText, TextBetweenPassagesIsNotTranslated) {
    expect_conversion("alpha $a$ beta $b$ gamma", "alpha &alpha; beta &beta; gamma");
    expect_conversion("\"<b>s</b>\" $\"$ \"", "\"<b>s</b>\" &ldquo; \"");
}

}  // namespace
}  // namespace polyref::engine_tests
