#include "engine/passage_translator.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/marks.hpp"
#include "engine/output_stream.hpp"
#include "engine/source_reader.hpp"
#include "engine/tables/key_table.hpp"
#include "engine/tables/letter_table.hpp"

namespace polyref {

namespace {

enum class ByteRole : std::uint8_t { copy, letter_text, key };

struct ByteEntry {
    ByteRole role = ByteRole::copy;
    std::int8_t key_row = no_key_row;
    std::string_view text;
};

// What each byte does when no mark is waiting for it: the letter table first, then the keys,
// then copied unchanged.
constexpr auto byte_entries = [] {
    std::array<ByteEntry, 256> entries{};
    for (std::size_t byte = 0; byte < entries.size(); ++byte) {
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
}();

// Bytes after `s` that keep it medial: letters, the mark keys and the bracket keys.
constexpr auto keeps_sigma_medial = [] {
    std::array<bool, 256> medial{};
    for (int byte = 0; byte < 256; ++byte) {
        medial[static_cast<std::size_t>(byte)] = is_letter(byte);
    }
    for (const char byte : std::string_view("<>\\/^=|[]{}")) {
        medial[static_cast<unsigned char>(byte)] = true;
    }
    return medial;
}();

void run_key(ConversionState& state, const KeyRow& row) {
    switch (row.action) {
        case KeyAction::mark:
            set_mark(state, row.mark);
            return;
        case KeyAction::quotation_mark:
            write_text(state, state.quote_open == 0 ? "&ldquo;" : "&rdquo;");
            state.quote_open = state.quote_open == 0 ? 1 : 0;
            return;
        case KeyAction::doubling: {
            const int next = read_char(state);
            if (next == row.key) {
                write_text(state, row.pair_text);
                return;
            }
            write_char(state, static_cast<unsigned char>(row.key));
            unread_char(state, next);
            return;
        }
        case KeyAction::sigma: {
            const int next = read_char(state);
            const bool medial = next != end_of_input && keeps_sigma_medial[static_cast<unsigned>(next)];
            write_text(state, medial ? "&sigma;" : "&sigmaf;");
            unread_char(state, next);
            return;
        }
    }
}

}  // namespace

void translate_passage(ConversionState& state) {
    clear_marks(state);
    for (;;) {
        const int value = read_char(state);
        if (value == end_of_input || value == ConversionState::escape_char) {
            return;
        }
        check_marks(state, value);
        if (marks_pending(state) && is_letter(value)) {
            compose_letter(state, value);
            continue;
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

}  // namespace polyref
