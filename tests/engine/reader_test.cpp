#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/conversion_checks.hpp"

namespace polyref::engine_tests {
namespace {

class PositionTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(PositionTest, MessagesNameThePlaceJustAfterTheFailingByte) {
    expect_conversion(GetParam().input, GetParam().output, failure_for(GetParam(), "input.txt"));
}

INSTANTIATE_TEST_SUITE_P(Positions, PositionTest, ::testing::ValuesIn(position_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Counting goes on across input blocks; the numbers outgrow 16 bits.
TEST(Position, LargeLineAndColumnNumbers) {
    const unsigned acute = mark_bits({Mark::acute});
    const std::string many_lines = std::string(100000, '\n') + "$/b";
    for (const std::size_t limit : {std::size_t{0}, std::size_t{7}}) {
        EXPECT_EQ(error_fields(convert(many_lines, limit).error),
                  error_fields({ErrorKind::invalid_combination, 100001, 4, 'b', acute, 100001, 1}));
    }
    const std::string long_line = "\r\n" + std::string(70000, 'x') + "$a/ \r\n/\\ ";
    for (const std::size_t limit : {std::size_t{0}, std::size_t{3}}) {
        EXPECT_EQ(error_fields(convert(long_line, limit).error),
                  error_fields({ErrorKind::mixed_accents, 3, 4, ' ',
                                mark_bits({Mark::acute, Mark::grave}), 2, 70001}));
    }
    const std::string long_line_failing = std::string(70000, 'x') + "$/b";
    EXPECT_EQ(error_fields(convert(long_line_failing).error),
              error_fields({ErrorKind::invalid_combination, 1, 70004, 'b', acute, 1, 70001}));
}

// Each file starts again at line 1, column 1.
TEST(Position, RestartsForEachFile) {
    Converter state;
    EXPECT_FALSE(convert_in_memory(state, "a\nb\nc\n", "first.txt").error.failed());
    EXPECT_EQ(
        error_fields(convert_in_memory(state, "x $/b", "second.txt").error),
        error_fields({ErrorKind::invalid_combination, 1, 6, 'b', mark_bits({Mark::acute}), 1, 3}));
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
    // No byte, marks or passage: those belong to mark errors.
    EXPECT_EQ(error_fields(error),
              error_fields({ErrorKind::read_failed, GetParam().line, GetParam().column}));
    EXPECT_EQ(written, "") << "nothing is written before the caller asks";
    EXPECT_TRUE(converter.flush_after_error());
    EXPECT_EQ(written, GetParam().output);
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
