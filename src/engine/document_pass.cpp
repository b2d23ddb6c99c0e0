#include "engine/document_pass.hpp"

#include <string_view>

#include "engine/kernels/text_scan.hpp"
#include "engine/passage_loop.hpp"

namespace polyref::engine {

void convert_document(State& state) {
    Reader& reader = state.reader;
    for (;;) {
        if (reader.next == reader.limit && !refill(reader)) {
            return;
        }
        // Plain text is copied in runs up to the next byte that needs a decision. A carriage
        // return needs none here: alone or before a line feed, it goes out as it came in.
        const unsigned char* stop = kernels::find_text_stop(reader.next, reader.limit, escape_char);
        if (!write_run(state.writer, reader.next, static_cast<std::size_t>(stop - reader.next))) {
            fail(state, ErrorKind::write_failed);  // at the start of the run
            return;
        }
        reader.next += stop - reader.next;
        if (stop == reader.limit) {
            continue;
        }
        if (*stop == '\n') {
            // A carriage return just before it has been copied already (the block keeps it in
            // front), so only a bare line feed gains one.
            const bool after_carriage_return = stop[-1] == '\r';
            ++reader.next;
            count_line_end(reader);
            write_text(state, after_carriage_return ? std::string_view("\n") : "\r\n");
            continue;
        }
        ++reader.next;  // the escape character
        const int next = read_char(reader);
        if (next == escape_char) {
            write_char(state, escape_char);
            continue;
        }
        if (next == stopped_by_error) {
            return;
        }
        unread_char(reader, next);
        state.passage_line = reader.line;
        state.passage_column = input_offset(reader) - reader.line_start;
        translate_passage(state);
    }
}

}  // namespace polyref::engine
