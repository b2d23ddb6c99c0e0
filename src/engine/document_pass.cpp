#include "engine/document_pass.hpp"

#include <cstring>

#include "engine/output_stream.hpp"
#include "engine/passage_translator.hpp"
#include "engine/source_reader.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace polyref {

const unsigned char* find_text_stop(const unsigned char* from, const unsigned char* to) {
#if defined(__SSE2__)
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i escape = _mm_set1_epi8(static_cast<char>(ConversionState::escape_char));
    while (to - from >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const int hits = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, line_feed), _mm_cmpeq_epi8(chunk, escape)));
        if (hits != 0) {
            return from + __builtin_ctz(static_cast<unsigned>(hits));
        }
        from += 16;
    }
#endif
    while (from != to && *from != '\n' && *from != ConversionState::escape_char) {
        ++from;
    }
    return from;
}

void convert_document(ConversionState& state) {
    InputStream& input = state.input;
    for (;;) {
        if (input.next == input.limit && !refill_input(state)) {
            break;
        }
        // Plain text is copied in runs up to the next byte that needs a decision. A carriage
        // return needs none here: alone or before a line feed, it goes out as it came in.
        const unsigned char* stop = find_text_stop(input.next, input.limit);
        write_run(state, input.next, static_cast<std::size_t>(stop - input.next));
        input.next = const_cast<unsigned char*>(stop);
        if (stop == input.limit) {
            continue;
        }
        if (*stop == '\n') {
            // A carriage return just before it has been copied already (the block keeps it in
            // front), so only a bare line feed gains one.
            const bool after_carriage_return = stop[-1] == '\r';
            ++input.next;
            count_line_end(state);
            write_text(state, after_carriage_return ? std::string_view("\n") : "\r\n");
            continue;
        }
        ++input.next;  // the escape character
        const int next = read_char(state);
        if (next == ConversionState::escape_char) {
            write_char(state, ConversionState::escape_char);
            continue;
        }
        unread_char(state, next);
        translate_passage(state);
    }
    flush_output(state);
}

}  // namespace polyref
