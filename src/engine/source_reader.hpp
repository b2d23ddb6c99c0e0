// Reading the input one value at a time, keeping the position, and stopping with a positioned
// message.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/conversion_state.hpp"

namespace polyref {

// Loads the next block of raw input after the bytes already read. Returns false at the end of
// the input. Throws ConversionFailure("Cannot read file ...") when the source reports an error.
bool refill_input(ConversionState& state);

// Delivers a carriage return or line feed under the text-stream rules (CR LF is one line feed)
// and counts the line. Kept out of line: it is rare next to ordinary bytes.
int read_line_end(ConversionState& state, unsigned char byte);

// The input offset of the next raw byte.
inline std::int64_t input_offset(const InputStream& input) {
    return input.buffer_offset + (input.next - input.buffer.data());
}

// Counts a line end whose last raw byte has just been consumed.
inline void count_line_end(ConversionState& state) {
    SourcePosition& position = state.position;
    ++position.line;
    position.previous_line_start = position.line_start;
    position.line_start = input_offset(state.input);
}

inline std::int64_t current_column(const ConversionState& state) {
    return input_offset(state.input) - state.position.line_start + 1;
}

// Next value of the input: a byte from 0 to 255, or end_of_input.
inline int read_char(ConversionState& state) {
    InputStream& input = state.input;
    if (input.next == input.limit && !refill_input(state)) {
        return end_of_input;
    }
    const unsigned char byte = *input.next++;
    if (byte == '\r' || byte == '\n') [[unlikely]] {
        return read_line_end(state, byte);
    }
    return byte;
}

// Takes back the value the last read_char returned, position included. End of input stays.
inline void unread_char(ConversionState& state, int value) {
    if (value == end_of_input) {
        return;
    }
    if (value == '\n') {
        state.input.next -= state.input.last_line_end_size;
        --state.position.line;
        state.position.line_start = state.position.previous_line_start;
        return;
    }
    --state.input.next;
}

// The fatal message with its "path:line:column " prefix; `format` holds one "%s" for `text`.
ConversionFailure failure_at(std::string_view path, std::int64_t line, std::int64_t column,
                             std::string_view format, std::string_view text);

// Stops the conversion with a message at the current position.
[[noreturn]] void fail(const ConversionState& state, std::string_view format,
                       std::string_view text);

}  // namespace polyref
