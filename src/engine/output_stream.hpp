// Buffered text-stream writing: every line feed goes out as CR LF.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "engine/conversion_state.hpp"

namespace polyref {

// Hands the buffered bytes to the sink. Throws ConversionFailure("Cannot write file ...") when
// the sink fails; after that the stream drops whatever it is given.
void flush_output(ConversionState& state);

// Makes room for output_slack bytes at `next`.
inline void reserve_output(ConversionState& state) {
    if (state.output.next >= state.output.limit) [[unlikely]] {
        flush_output(state);
    }
}

// Writes bytes that hold no line feed, of any length.
void write_run(ConversionState& state, const unsigned char* bytes, std::size_t size);

// Writes a short text (at most output_slack bytes) that holds no line feed.
inline void write_text(ConversionState& state, std::string_view text) {
    reserve_output(state);
    std::memcpy(state.output.next, text.data(), text.size());
    state.output.next += text.size();
}

// Writes one byte under the text-stream rule.
inline void write_char(ConversionState& state, unsigned char byte) {
    reserve_output(state);
    if (byte == '\n') {
        *state.output.next++ = '\r';
    }
    *state.output.next++ = byte;
}

}  // namespace polyref
