#include "engine/passage_loop.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/kernels/passage_kernels.hpp"
#include "engine/kernels/passage_tables.hpp"
#include "engine/marks.hpp"
#include "engine/rules/combination_table.hpp"
#include "engine/rules/escape_char.hpp"
#include "engine/rules/key_table.hpp"
#include "engine/rules/letter_table.hpp"

namespace polyref::engine {

namespace {

enum class ByteRole : std::uint8_t { copy, letter_text, key };

struct ByteEntry {
    ByteRole role = ByteRole::copy;
    std::int16_t key_row = no_key_row;
    std::string_view text;
};

// What each byte does when no mark is waiting for it: the letter table first, then the keys,
// then copied unchanged.
constexpr std::array<ByteEntry, 256> make_byte_entries() {
    std::array<ByteEntry, 256> entries{};
    for (std::size_t byte = 0; byte != entries.size(); ++byte) {
        ByteEntry& entry = entries[byte];
        if (byte >= letter_table_first && byte <= letter_table_last &&
            !LetterTable[byte - letter_table_first].empty()) {
            entry.role = ByteRole::letter_text;
            entry.text = LetterTable[byte - letter_table_first];
        } else if (key_row_index[byte] != no_key_row) {
            entry.role = ByteRole::key;
            entry.key_row = key_row_index[byte];
        }
    }
    return entries;
}

constexpr std::array<ByteEntry, 256> byte_entries = make_byte_entries();

void run_key(State& state, const KeyRow& row) {
    switch (row.action) {
        case KeyAction::mark:
            state.marks |= bit(row.mark);
            return;
        case KeyAction::quotation_mark:
            write_text(state, quotation_mark_texts[state.quote_open == 0 ? 0 : 1]);
            state.quote_open = state.quote_open == 0 ? 1 : 0;
            return;
        case KeyAction::doubling: {
            const int next = read_char(state.reader);
            if (next == stopped_by_error) {
                return;
            }
            if (next == row.key) {
                write_text(state, row.pair_text);
                return;
            }
            write_char(state, static_cast<unsigned char>(row.key));
            unread_char(state.reader, next);
            return;
        }
        case KeyAction::sigma: {
            const int next = read_char(state.reader);
            if (next == stopped_by_error) {
                return;
            }
            const bool medial =
                next != end_of_input && keeps_sigma_medial[static_cast<unsigned>(next)];
            write_text(state, medial ? medial_sigma_text : final_sigma_text);
            unread_char(state.reader, next);
            return;
        }
    }
}

// Every kernel store fits in the room the writer keeps after its limit.
static_assert(kernels::wide_slot_size <= output_slack);

// Runs the passage kernel over the current block and output room.
void translate_run(State& state) {
    Reader& reader = state.reader;
    kernels::PassageRun run{reader.next,       reader.limit,
                            state.writer.next, state.writer.limit,
                            state.marks,       static_cast<unsigned>(state.quote_open)};
    kernels::translate_run(run);
    if (run.line_feeds != 0) {
        count_line_ends(reader, run.line_feeds, run.line_start, run.previous_line_start);
        reader.last_line_end_size = 1;
    }
    reader.next += run.in - reader.next;
    state.writer.next = run.out;
    state.marks = run.marks;
    state.quote_open = static_cast<int>(run.quote_open);
}

// Records a mark error at `value`. When the conversion goes on after it (the converter reports
// mark errors), drops the pending marks so that `value` is translated as if none were typed.
[[gnu::cold]] bool fail_and_go_on(State& state, ErrorKind kind, int value) {
    fail(state, kind, static_cast<unsigned char>(value), state.marks);
    state.marks = 0;
    return !state.reader.stopped;
}

}  // namespace

void translate_passage(State& state) {
    state.marks = 0;
    for (;;) {
        translate_run(state);
        const int value = read_char(state.reader);
        if (value < 0 || value == escape_char) {
            return;
        }
        if (mask_conflicts[state.marks]) [[unlikely]] {
            if (!fail_and_go_on(state, mark_conflict(state.marks), value)) {
                return;
            }
        }
        if (state.marks != 0 && is_letter(value)) {
            const int row = combination_index[static_cast<unsigned>(value)][state.marks];
            if (row != no_combination) [[likely]] {
                write_text(state, CombinationTable[static_cast<std::size_t>(row)].text);
                state.marks = 0;
                continue;
            }
            if (!fail_and_go_on(state, ErrorKind::invalid_combination, value)) {
                return;
            }
        }
        const ByteEntry& entry = byte_entries[static_cast<unsigned>(value)];
        switch (entry.role) {
            case ByteRole::letter_text:
                write_text(state, entry.text);
                break;
            case ByteRole::key:
                run_key(state, KeyTable[static_cast<std::size_t>(entry.key_row)]);
                break;
            case ByteRole::copy:
                write_char(state, static_cast<unsigned char>(value));
                break;
        }
    }
}

}  // namespace polyref::engine
