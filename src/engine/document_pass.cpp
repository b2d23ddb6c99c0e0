#include "engine/document_pass.hpp"

#include <string_view>

#include "engine/kernels/passage_kernels.hpp"
#include "engine/kernels/text_scan.hpp"
#include "engine/passage_loop.hpp"
#include "engine/rules/escape_char.hpp"

namespace polyref::engine {

namespace {

// Copies the text from the reader's next byte up to the next line feed or escape character, or to
// the end of the block, straight into the output buffer, flushing it whenever it fills; where the
// processor has a kernel for it, whole chunks go first, through line feeds too. Returns
// false when a flush failed: the error then stands just after the last byte the failed write
// held, since a run can be a whole block long.
bool copy_text_run(State& state) {
    Reader& reader = state.reader;
    Writer& writer = state.writer;
    if (kernels::text_chunks_copied() && reader.limit - reader.next >= kernels::text_chunk_size) {
        kernels::PassageRun run{reader.next, reader.limit, writer.next, writer.limit};
        kernels::copy_text_chunks(run);
        if (run.line_feeds != 0) {
            count_line_ends(reader, run.line_feeds, run.line_start, run.previous_line_start);
        }
        reader.next += run.in - reader.next;
        writer.next = run.out;
    }
    for (;;) {
        if (needs_flush(writer) && !flush(writer)) {
            fail(state, ErrorKind::write_failed);
            return false;
        }
        const auto room = static_cast<std::size_t>(writer.limit - writer.next);
        const unsigned char* const end = static_cast<std::size_t>(reader.limit - reader.next) > room
                                             ? reader.next + room
                                             : reader.limit;
        const unsigned char* const stop =
            kernels::copy_to_text_stop(reader.next, end, writer.next, escape_char);
        writer.next += stop - reader.next;
        reader.next += stop - reader.next;
        // A run that just fills the buffer is complete: the flush waits for the next write.
        if (stop != end || end == reader.limit || *stop == '\n' || *stop == escape_char) {
            return true;
        }
    }
}

}  // namespace

void convert_document(State& state) {
    Reader& reader = state.reader;
    for (;;) {
        if (reader.next == reader.limit && !refill(reader)) {
            return;
        }
        // Plain text is copied in runs up to the next byte that needs a decision. A carriage
        // return needs none here: alone or before a line feed, it goes out as it came in.
        if (!copy_text_run(state)) {
            return;
        }
        const unsigned char* const stop = reader.next;
        if (stop == reader.limit) {
            continue;
        }
        if (*stop == '\n') {
            // A carriage return just before it has been copied already (the block keeps it in
            // front), so only a bare line feed gains one.
            const bool after_carriage_return = stop[-1] == '\r';
            ++reader.next;
            count_line_end(reader);
            write_text(state, line_end_text.substr(after_carriage_return ? 1 : 0));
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
