#include "engine/output_stream.hpp"

#include "engine/source_reader.hpp"

namespace polyref {

void flush_output(ConversionState& state) {
    OutputStream& output = state.output;
    unsigned char* const start = output.buffer.data();
    const auto size = static_cast<std::size_t>(output.next - start);
    output.next = start;
    if (size == 0 || output.failed) {
        return;
    }
    if (!output.sink.write(output.sink.context, start, size)) {
        output.failed = true;
        fail(state, "Cannot write file %s", output.path);
    }
}

void write_run(ConversionState& state, const unsigned char* bytes, std::size_t size) {
    OutputStream& output = state.output;
    for (;;) {
        // Short writes may have gone into the slack beyond the limit.
        if (output.next >= output.limit) {
            flush_output(state);
        }
        const auto room = static_cast<std::size_t>(output.limit - output.next);
        if (size <= room) {
            std::memcpy(output.next, bytes, size);
            output.next += size;
            return;
        }
        std::memcpy(output.next, bytes, room);
        output.next += room;
        bytes += room;
        size -= room;
    }
}

}  // namespace polyref
