#include "engine/writer.hpp"

namespace polyref::engine {

void start_writing(Writer& writer, ByteSink sink) {
    writer.sink = sink;
    writer.next = writer.buffer.get();
    writer.limit = writer.buffer.get() + output_block_size;
    writer.failed = false;
}

bool flush(Writer& writer) {
    unsigned char* const start = writer.buffer.get();
    const auto size = static_cast<std::size_t>(writer.next - start);
    writer.next = start;
    if (writer.failed) {
        return false;
    }
    if (size != 0 && !writer.sink.write(writer.sink.context, start, size)) {
        writer.failed = true;
    }
    return !writer.failed;
}

bool write_run(Writer& writer, const unsigned char* bytes, std::size_t size) {
    for (;;) {
        // Short writes may have gone into the slack beyond the limit.
        if (needs_flush(writer) && !flush(writer)) {
            return false;
        }
        const auto room = static_cast<std::size_t>(writer.limit - writer.next);
        if (size <= room) {
            std::memcpy(writer.next, bytes, size);
            writer.next += size;
            return true;
        }
        std::memcpy(writer.next, bytes, room);
        writer.next += room;
        bytes += room;
        size -= room;
    }
}

}  // namespace polyref::engine
