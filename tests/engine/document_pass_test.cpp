#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "engine/conversion_checks.hpp"
#include "engine/writer.hpp"

namespace polyref::engine_tests {
namespace {

class TextStreamTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(TextStreamTest, WritesTheExpectedBytes) {
    expect_conversion(GetParam().input, GetParam().output, failure_for(GetParam(), "input.txt"));
}

INSTANTIATE_TEST_SUITE_P(OutsidePassages, TextStreamTest, ::testing::ValuesIn(text_stream_cases()),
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
        expect_error(
            input, before + "ab",
            {ErrorKind::mixed_accents, 40, 7, 'a', mark_bits({Mark::acute, Mark::grave}), 40, 3});
    }
}

}  // namespace
}  // namespace polyref::engine_tests
