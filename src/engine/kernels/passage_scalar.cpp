#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/kernels/passage_kernels.hpp"
#include "engine/kernels/passage_tables.hpp"

namespace polyref::engine::kernels {

namespace {

inline unsigned char* put(unsigned char* out, const Slot& text) {
    std::memcpy(out, text.bytes.data(), slot_size);
    return out + slot_text_size(text);
}

}  // namespace

// Every byte costs the same few loads and one 16-byte store, whatever it is: Greek alternates
// letters and marks too unpredictably for a branch on the kind of byte to pay.
void translate_run_scalar(PassageRun& run) {
    const KernelTables& tables = passage_tables;
    const unsigned char* in = run.in;
    unsigned char* out = run.out;
    unsigned marks = run.marks;
    unsigned quote_open = run.quote_open;
    for (;;) {
        // The following byte must be there (sigma and the doubled keys look at it), and each
        // byte advances the output by at most longest_slot_text.
        const std::ptrdiff_t in_room = run.in_end - in - 1;
        const std::ptrdiff_t out_room =
            (run.out_end - out) / static_cast<std::ptrdiff_t>(longest_slot_text);
        const std::ptrdiff_t count = std::min(in_room, out_room);
        if (count <= 0) {
            break;
        }
        // The input advances one byte per step, so that the next load never waits for this
        // byte's tables; the second key of a doubled pair writes an empty slot.
        unsigned skip = 0;
        for (std::ptrdiff_t i = 0; i != count; ++i) {
            const ByteRule rule = tables.rules[in[i]];
            const unsigned effect = tables.next_effects[rule.next_kind][in[i + 1]];
            const unsigned slot = rule.base + tables.compose_offsets[rule.compose_class][marks] +
                                  (effect & use_alternate) + skip * second_key_slots;
            if (slot >= stop_slot) [[unlikely]] {
                // Neither a line feed nor a quotation mark is ever the second key of a pair, and
                // both keep the pending marks.
                if (slot == line_feed_stop) {
                    out = put(out, tables.slots['\n']);
                    ++run.line_feeds;
                    run.previous_line_start = run.line_start;
                    run.line_start = in + i + 1;
                    continue;
                }
                if (slot == quotation_mark_stop) {
                    out = put(out, tables.slots['"' + alternate_slots * quote_open]);
                    quote_open ^= 1U;
                    continue;
                }
                stop_run(run, in + i, out, marks, quote_open);
                return;
            }
            skip = effect & pairs_with_next & ~skip;
            marks = (marks & rule.keep) | rule.mark;
            out = put(out, tables.slots[slot]);
        }
        in += count + skip;  // a pair that ends the step takes its second key along
    }
    stop_run(run, in, out, marks, quote_open);
}

}  // namespace polyref::engine::kernels
