#include "engine/source_reader.hpp"

#include <cstring>
#include <string>

namespace polyref {

void prepare_state(ConversionState& state) {
    state.input.buffer.assign(input_history + input_block_size, 0);
    state.output.buffer.assign(output_block_size + output_slack, 0);
}

void start_conversion(ConversionState& state, ByteSource source, ByteSink sink,
                      std::string_view input_path, std::string_view output_path) {
    InputStream& input = state.input;
    input.source = source;
    // The history in front of the first block holds no carriage return: nothing to look back at.
    std::memset(input.buffer.data(), 0, input_history);
    input.next = input.limit = input.buffer.data() + input_history;
    input.buffer_offset = -static_cast<std::int64_t>(input_history);
    input.source_done = false;
    input.last_line_end_size = 1;

    OutputStream& output = state.output;
    output.sink = sink;
    output.next = output.buffer.data();
    output.limit = output.buffer.data() + output_block_size;
    output.path = output_path;
    output.failed = false;

    state.position = SourcePosition{input_path, 1, 0, 0};
}

bool refill_input(ConversionState& state) {
    InputStream& input = state.input;
    if (input.source_done) {
        return false;
    }
    // Keep the last bytes read in front of the block (see input_history).
    unsigned char* const start = input.buffer.data();
    std::memmove(start, input.limit - input_history, input_history);
    input.buffer_offset += (input.limit - input_history) - start;
    input.next = start + input_history;
    const std::ptrdiff_t count =
        input.source.read(input.source.context, input.next, input_block_size);
    if (count < 0) {
        input.limit = input.next;
        input.source_done = true;
        fail(state, "Cannot read file %s", state.position.path);
    }
    input.limit = input.next + count;
    if (count == 0) {
        input.source_done = true;
        return false;
    }
    // Byte 26 ends the input: cut the block there, and nothing more is read.
    if (auto* stop = static_cast<unsigned char*>(std::memchr(input.next, 26, count))) {
        input.limit = stop;
        input.source_done = true;
    }
    return input.next != input.limit;
}

int read_line_end(ConversionState& state, unsigned char byte) {
    InputStream& input = state.input;
    if (byte == '\r') {
        if (input.next == input.limit && !refill_input(state)) {
            return '\r';
        }
        if (*input.next != '\n') {
            return '\r';
        }
        ++input.next;
        input.last_line_end_size = 2;
    } else {
        input.last_line_end_size = 1;
    }
    count_line_end(state);
    return '\n';
}

ConversionFailure failure_at(std::string_view path, std::int64_t line, std::int64_t column,
                             std::string_view format, std::string_view text) {
    std::string message;
    message.reserve(path.size() + format.size() + text.size() + 48);
    message.append(path);
    message += ':';
    message += std::to_string(line);
    message += ':';
    message += std::to_string(column);
    message += ' ';
    const auto hole = format.find("%s");
    message.append(format.substr(0, hole));
    if (hole != std::string_view::npos) {
        message.append(text);
        message.append(format.substr(hole + 2));
    }
    return ConversionFailure{std::move(message)};
}

void fail(const ConversionState& state, std::string_view format, std::string_view text) {
    throw failure_at(state.position.path, state.position.line, current_column(state), format, text);
}

}  // namespace polyref
