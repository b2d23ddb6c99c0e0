#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cli/messages.hpp"
#include "engine/conversion_checks.hpp"

namespace polyref::engine_tests {
namespace {

// The position shows in the prefix of a fatal message, so each case ends in a failing passage.
// "/b" fails at b (no row for b with acute); "/\\" fails at the byte after the grave key.
struct PositionCase {
    const char* name;
    std::string input;
    std::string prefix;     // path:line:column and one space
    std::string described;  // the byte named by the message, with its marks
    std::string message = "Invalid diacritic combination: ";
};

void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << c.name;
}

class PositionTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PositionTest, PrefixNamesThePlaceJustAfterTheFailingByte) {
    const PositionCase& c = GetParam();
    for (const std::size_t limit : block_limits) {
        SCOPED_TRACE("block limit " + std::to_string(limit));
        const MemoryConversion result = convert(c.input, limit);
        EXPECT_EQ(result.failure, c.prefix + c.message + c.described);
    }
}

const std::string accents = "Cannot mix different accents: ";

INSTANTIATE_TEST_SUITE_P(
    Positions, PositionTest,
    ::testing::Values(
        PositionCase{"first_line", "$/b", "input.txt:1:4 ", "b with acute "},
        PositionCase{"fifth_byte_of_line_3", "x\ny\nb$/\\a$", "input.txt:3:6 ",
                     "a with acute grave ", accents},
        PositionCase{"byte_after_a_line_feed", "$/\nb", "input.txt:2:2 ", "b with acute "},
        PositionCase{"failing_line_feed", "$/\\\n", "input.txt:2:1 ", "\n with acute grave ",
                     accents},
        PositionCase{"failing_carriage_return_line_feed", "$/\\\r\nx", "input.txt:2:1 ",
                     "\n with acute grave ", accents},
        PositionCase{"failing_lone_carriage_return", "$/\\\rx", "input.txt:1:5 ",
                     "\r with acute grave ", accents},
        PositionCase{"pairs_count_as_one_line_end", "ab\r\ncd\r\n$/b", "input.txt:3:4 ",
                     "b with acute "},
        PositionCase{"lone_carriage_return_takes_a_column", "a\r$/b", "input.txt:1:6 ",
                     "b with acute "},
        PositionCase{"line_end_inside_a_passage", "$a\r\nbc/d", "input.txt:2:5 ", "d with acute "},
        // Bytes looked at and put back count once.
        PositionCase{"dash_put_back", "$-/b", "input.txt:1:5 ", "b with acute "},
        PositionCase{"sigma_put_back", "$s/b", "input.txt:1:5 ", "b with acute "},
        PositionCase{"line_feed_put_back_by_dash", "$-\n/b", "input.txt:2:3 ", "b with acute "},
        PositionCase{"pair_put_back_by_bracket", "$[\r\n/b", "input.txt:2:3 ", "b with acute "},
        PositionCase{"line_feed_put_back_by_sigma", "$s\n/b", "input.txt:2:3 ", "b with acute "},
        PositionCase{"line_feed_after_escape_put_back", "$\n/b", "input.txt:2:3 ", "b with acute "},
        PositionCase{"pair_after_escape_put_back", "x$\r\n/b", "input.txt:2:3 ", "b with acute "},
        PositionCase{"doubled_escapes_and_pairs", "$$\r\n$$$a$$/b", "input.txt:2:9 ",
                     "b with acute "},
        PositionCase{"plain_decimal", "1\n2\n3\n4\n5\n6\n7\n8\n9\n0123456789$/b",
                     "input.txt:10:14 ", "b with acute "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Position, PathIsShownAsGiven) {
    for (const std::string path : {"notes.txt", "dir/sub dir/page.v2.txt", ""}) {
        const MemoryConversion result = convert("x\nabcde$/b", 0, path);
        EXPECT_EQ(result.failure, path + ":2:9 Invalid diacritic combination: b with acute ");
    }
}

// Counting goes on across input blocks; the numbers outgrow 16 bits.
TEST(Position, LargeLineAndColumnNumbers) {
    const std::string many_lines = std::string(100000, '\n') + "$/b";
    for (const std::size_t limit : {std::size_t{0}, std::size_t{7}}) {
        EXPECT_EQ(convert(many_lines, limit).failure,
                  "input.txt:100001:4 Invalid diacritic combination: b with acute ");
    }
    const std::string long_line = "\r\n" + std::string(70000, 'x') + "$a/ \r\n/\\ ";
    for (const std::size_t limit : {std::size_t{0}, std::size_t{3}}) {
        EXPECT_EQ(convert(long_line, limit).failure,
                  "input.txt:3:4 Cannot mix different accents:   with acute grave ");
    }
    const std::string long_line_failing = std::string(70000, 'x') + "$/b";
    EXPECT_EQ(convert(long_line_failing).failure,
              "input.txt:1:70004 Invalid diacritic combination: b with acute ");
}

// Each file starts again at line 1, column 1.
TEST(Position, RestartsForEachFile) {
    Converter state;
    EXPECT_FALSE(convert_in_memory(state, "a\nb\nc\n", "first.txt").failure);
    EXPECT_EQ(convert_in_memory(state, "$/b", "second.txt").failure,
              "second.txt:1:4 Invalid diacritic combination: b with acute ");
}

// After end of input every read yields end of input again: keys that look ahead at the end
// write themselves and the passage ends quietly.
TEST(EndOfInput, ReadingOnYieldsEndOfInputAgain) {
    expect_conversion("$-", "-");
    expect_conversion("$[", "[");
    expect_conversion("$s", "&sigmaf;");
    expect_conversion("$a-", "&alpha;-");
    expect_conversion(bytes("$-\x1a"
                            "-"),
                      "-");
    expect_conversion(bytes("$s\x1a"
                            "a"),
                      "&sigmaf;");
}

// A source that fails after its first block stops the run where the block ended, naming the
// input; a key that looked ahead into the failed block writes nothing, as at an error anywhere.
struct ReadErrorCase {
    const char* name;
    std::string first_block;
    std::string output;  // everything written before the error
    std::int64_t line;
    std::int64_t column;
};

void PrintTo(const ReadErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadError : public ::testing::TestWithParam<ReadErrorCase> {};

TEST_P(ReadError, StopsAfterTheLastByteRead) {
    struct FailingSource {
        std::string_view first_block;
        int calls = 0;
    } source{GetParam().first_block};
    auto read = [](void* context, unsigned char* into, std::size_t) -> std::ptrdiff_t {
        auto& failing = *static_cast<FailingSource*>(context);
        if (failing.calls++ != 0) {
            return -1;
        }
        std::memcpy(into, failing.first_block.data(), failing.first_block.size());
        return static_cast<std::ptrdiff_t>(failing.first_block.size());
    };
    std::string written;
    auto write = [](void* context, const unsigned char* data, std::size_t size) {
        static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
        return true;
    };
    Converter converter;
    const Error error = converter.convert(ByteSource{&source, read}, ByteSink{&written, write});
    EXPECT_EQ(error.kind, ErrorKind::read_failed);
    EXPECT_EQ(error.line, GetParam().line);
    EXPECT_EQ(error.column, GetParam().column);
    EXPECT_EQ(written, "") << "nothing is written before the caller asks";
    EXPECT_TRUE(converter.flush_after_error());
    EXPECT_EQ(written, GetParam().output);
    EXPECT_EQ(cli::format_message(error, "in.txt", "in.html"),
              "in.txt:" + std::to_string(GetParam().line) + ":" +
                  std::to_string(GetParam().column) + " Cannot read file in.txt");
}

INSTANTIATE_TEST_SUITE_P(
    AfterTheFirstBlock, ReadError,
    ::testing::Values(ReadErrorCase{"text", "a\nb", "a\r\nb", 2, 2},
                      ReadErrorCase{"carriage_return_in_text", "x\r", "x\r", 1, 3},
                      ReadErrorCase{"carriage_return_in_passage", "$a\r", "&alpha;", 1, 4},
                      ReadErrorCase{"escape", "x$", "x", 1, 3},
                      ReadErrorCase{"doubled_escape", "$$", "$", 1, 3},
                      ReadErrorCase{"doubling_key", "$-", "", 1, 3},
                      ReadErrorCase{"sigma", "$as", "&alpha;", 1, 4},
                      ReadErrorCase{"pending_mark", "$/", "", 1, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace polyref::engine_tests
