// Helpers shared by the engine tests: convert in memory and compare the whole result, with the
// input cut into blocks of several sizes so that no outcome depends on where a block ends.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/marks.hpp"
#include "support/document_cases.hpp"
#include "support/memory_conversion.hpp"

namespace polyref::engine {}

namespace polyref::engine_tests {

using polyref::testing::convert_in_memory;
using polyref::testing::DocumentCase;
using polyref::testing::failure_for;
using polyref::testing::MemoryConversion;
using polyref::testing::position_cases;
using polyref::testing::text_stream_cases;
using namespace polyref::engine;

// 0 is one block for everything; the small sizes put a boundary between every pair of bytes.
inline constexpr std::size_t block_limits[] = {0, 1, 2, 3, 5};

// A std::string from a literal that may hold NUL bytes.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

// Converts `input` as a fresh run (quote state at its start) with one block limit.
inline MemoryConversion convert(std::string_view input, std::size_t block_limit = 0,
                                std::string_view path = "input.txt") {
    Converter state;
    return convert_in_memory(state, input, path, block_limit);
}

// The output and failure of a fresh run are the expected ones, whatever the block size.
inline void expect_conversion(std::string_view input, std::string_view output,
                              std::optional<std::string> failure = std::nullopt,
                              std::string_view path = "input.txt") {
    for (const std::size_t limit : block_limits) {
        SCOPED_TRACE("block limit " + std::to_string(limit));
        const MemoryConversion result = convert(input, limit, path);
        EXPECT_EQ(result.output, output);
        EXPECT_EQ(result.failure, failure);
    }
}

// Every field of an error, on one line: what the error tests compare, so that a mismatch shows
// all of them.
inline std::string error_fields(const Error& error) {
    std::ostringstream fields;
    fields << "kind " << static_cast<int>(error.kind) << " at " << error.line << ':' << error.column
           << " byte " << static_cast<int>(error.byte) << " marks " << error.marks << " passage "
           << error.passage_line << ':' << error.passage_column;
    return fields.str();
}

// The Mark bits of `marks`, for tables of expected errors.
constexpr unsigned mark_bits(std::initializer_list<Mark> marks) {
    unsigned bits = 0;
    for (const Mark mark : marks) {
        bits |= bit(mark);
    }
    return bits;
}

// A fresh run of `input` writes `output`, then stops with `expected`, whatever the block size.
inline void expect_error(std::string_view input, std::string_view output, const Error& expected) {
    for (const std::size_t limit : block_limits) {
        SCOPED_TRACE("block limit " + std::to_string(limit));
        const MemoryConversion result = convert(input, limit);
        EXPECT_EQ(result.output, output);
        EXPECT_EQ(error_fields(result.error), error_fields(expected));
    }
}

// One row of a table of whole-document cases; the name labels the test.
using ConversionCase = DocumentCase;

// What one passage alone writes, in a fresh run.
inline std::string passage(std::string_view text) {
    const MemoryConversion result = convert("$" + std::string(text) + "$");
    EXPECT_EQ(result.failure, std::nullopt) << "passage " << text;
    return result.output;
}

}  // namespace polyref::engine_tests
