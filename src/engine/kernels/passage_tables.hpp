// The tables the passage kernels run on, derived at compile time from the letter, key and
// combination tables: what each byte stores, how far the output advances, which marks it adds.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/marks.hpp"
#include "engine/rules/combination_table.hpp"
#include "engine/rules/escape_char.hpp"
#include "engine/rules/key_table.hpp"
#include "engine/rules/letter_table.hpp"
#include "engine/writer.hpp"

namespace polyref::engine::kernels {

// A text in a 16-byte slot: stored whole, the output advances by the last byte.
inline constexpr std::size_t slot_size = 16;
inline constexpr std::size_t longest_slot_text = slot_size - 1;

struct alignas(slot_size) Slot {
    std::array<char, slot_size> bytes{};
};

constexpr std::uint8_t slot_text_size(const Slot& slot) {
    return static_cast<std::uint8_t>(slot.bytes[slot_size - 1]);
}

// The vector kernels store 32 bytes a lane, so that every text fits (the word kai too).
inline constexpr std::size_t wide_slot_size = 32;
inline constexpr std::size_t longest_wide_slot_text = wide_slot_size - 1;

struct alignas(wide_slot_size) WideSlot {
    std::array<char, wide_slot_size> bytes{};
};

// Slot numbers at or above this one stop the kernel: the general loop takes the byte, except for
// a line feed and a quotation mark, which the kernel takes itself, off its usual path.
inline constexpr unsigned stop_slot = 0x8000;
// Far above every slot, so that no byte's slot plus the stop_slot of a mark error meets them.
inline constexpr unsigned line_feed_stop = stop_slot + 0x4000;
inline constexpr unsigned quotation_mark_stop = line_feed_stop + 1;

// The slots: from 0, the text of each byte by itself; from 256, its other text (medial sigma,
// the pair text of a doubled key); from 512 to 1023 nothing (the second key of a pair writes
// the slot 512 above its own); from 1024, the precomposed letters in table order.
inline constexpr unsigned alternate_slots = 256;
inline constexpr unsigned second_key_slots = 512;
inline constexpr unsigned combination_slots = 1024;
inline constexpr std::size_t slot_count = combination_slots + CombinationTable.size();
static_assert(slot_count < line_feed_stop - stop_slot);
// The vector kernels keep slot offsets in 16-bit lanes.
static_assert(slot_count * wide_slot_size <= 0x10000);

// What a byte does inside a passage. The slot it writes is
//   base + compose_offsets[compose_class][pending marks] + (next_effects[next_kind][next] & 256)
// plus second_key_slots for the second key of a doubled pair.
struct ByteRule {
    std::uint16_t base = stop_slot;  // the byte itself, or from stop_slot on
    std::uint8_t compose_class = 0;  // 0: not a letter; 1: a letter without marked forms
    std::uint8_t next_kind = 0;      // row of next_effects read with the following byte
    std::uint8_t mark = 0;           // mark bit added to the pending marks
    std::uint8_t keep = 0x7f;        // pending marks kept (a letter takes them all)
    std::uint16_t unused = 0;
};
static_assert(sizeof(ByteRule) == 8);

// Row 0 of next_effects does nothing, row 1 picks medial sigma, the rows after it take a
// doubled key: 256 moves to the other text, 1 makes the following byte the second key.
inline constexpr std::size_t sigma_effects = 1;
inline constexpr std::size_t first_doubling_effects = 2;
inline constexpr std::uint16_t use_alternate = 256;
inline constexpr std::uint16_t pairs_with_next = 1;

constexpr std::size_t count_doubling_keys() {
    return static_cast<std::size_t>(
        std::count_if(KeyTable.begin(), KeyTable.end(),
                      [](const KeyRow& row) { return row.action == KeyAction::doubling; }));
}

inline constexpr std::size_t next_effect_rows = first_doubling_effects + count_doubling_keys();

// The letters with marked forms, each a compose class from 2 on.
constexpr std::array<int, 128> make_compose_classes() {
    std::array<int, 128> classes{};
    int next = 2;
    for (const Combination& combination : CombinationTable) {
        int& cls = classes[static_cast<std::size_t>(combination.letter)];
        if (cls == 0) {
            cls = next++;
        }
    }
    return classes;
}

inline constexpr std::array<int, 128> compose_classes = make_compose_classes();
inline constexpr std::size_t compose_class_count =
    static_cast<std::size_t>(*std::max_element(compose_classes.begin(), compose_classes.end())) + 1;

// Per-byte facts for the vector kernels, which look bytes up 64 at a time (bytes from 128 on
// are all copied: no flags).
enum ByteFlag : std::uint8_t {
    stops = 1,        // left to the general loop
    letter = 2,       // takes the pending marks
    sigma = 4,        // final or medial by the next byte
    doubled_key = 8,  // two in a row write the pair text
    keeps_medial = 16,
    line_feed = 32,       // written as CR LF and counted (the vector kernels do not stop)
    quotation_mark = 64,  // opening or closing by the quote state (likewise)
    wide_text = 128,      // a text that cannot be packed into 8 + 1 bytes (kai, NUL)
};

// The AVX-512 kernel packs each lane's text into 8 bytes plus a ninth, and drops zero bytes.
inline constexpr std::size_t packed_text_size = 8;
// Its text indices: the slots below combination_slots as they are, then the composed letters by
// [compose class][pending marks].
inline constexpr unsigned packed_compose_texts = combination_slots;

struct KernelTables {
    std::array<Slot, slot_count> slots{};
    std::array<WideSlot, slot_count> wide_slots{};
    std::array<ByteRule, 256> rules{};
    std::array<std::array<std::uint16_t, mark_masks>, compose_class_count> compose_offsets{};
    std::array<std::array<std::uint16_t, 256>, next_effect_rows> next_effects{};
    // For the vector kernels.
    std::array<std::uint8_t, 128> flags{};
    std::array<std::uint8_t, 128> marks{};
    std::array<std::uint8_t, 128> classes{};
    std::array<std::uint8_t, mark_masks> conflicts{};
    std::array<std::uint32_t, compose_class_count * mark_masks> compose_slots{};  // or stop_slot
    // For the AVX-512 kernel: the first 8 bytes of each text, zero-padded (0 for a letter that
    // cannot take its marks), and the ninth byte of each byte's own text.
    std::array<std::uint64_t, packed_compose_texts + compose_class_count * mark_masks> packed{};
    std::array<std::uint8_t, 128> ninth{};
    // The slot of each packed text, for the chunks whose texts cannot all be packed.
    std::array<std::uint16_t, packed_compose_texts + compose_class_count * mark_masks>
        packed_slots{};
    // Whether a letter can take its pending marks, found without its composed text: the compose
    // classes that take the same marks share a column, and marks_fit[marks] has the bits of the
    // columns that take those marks. class_columns has one column's bit for each class from 2 on
    // (none for classes 0 and 1), or none at all if more than 8 columns were needed.
    std::array<std::uint8_t, mark_masks> marks_fit{};
    std::array<std::uint8_t, 64> class_columns{};
};

constexpr std::uint64_t pack_text(std::string_view text) {
    std::uint64_t packed = 0;
    for (std::size_t at = 0; at != std::min(text.size(), packed_text_size); ++at) {
        packed |= std::uint64_t{static_cast<unsigned char>(text[at])} << (8 * at);
    }
    return packed;
}

constexpr KernelTables make_kernel_tables() {
    KernelTables tables{};
    auto set_slot = [&tables](std::size_t index, std::string_view text) {
        WideSlot& wide = tables.wide_slots.at(index);
        std::copy(text.begin(), text.end(), wide.bytes.begin());
        wide.bytes[wide_slot_size - 1] = static_cast<char>(text.size());
        if (text.size() <= longest_slot_text) {
            Slot& slot = tables.slots.at(index);
            std::copy(text.begin(), text.end(), slot.bytes.begin());
            slot.bytes[slot_size - 1] = static_cast<char>(text.size());
        }
    };

    std::size_t doubling = 0;
    for (std::size_t byte = 0; byte != tables.rules.size(); ++byte) {
        ByteRule& rule = tables.rules[byte];
        std::uint8_t flags = 0;
        if (is_letter(static_cast<int>(byte))) {
            rule.keep = 0;
            rule.compose_class =
                static_cast<std::uint8_t>(compose_classes[byte] != 0 ? compose_classes[byte] : 1);
            flags |= letter;
        }
        if (keeps_sigma_medial[byte]) {
            flags |= keeps_medial;
        }
        const auto as_char = static_cast<int>(byte);
        const char itself[1] = {static_cast<char>(byte)};
        rule.base = static_cast<std::uint16_t>(byte);
        bool wide_only = false;
        // Line ends (position counting, CR LF) and the escape character stay with the general
        // loop, and so do the quotation marks, whose text depends on a state.
        if (byte == '\r' || byte == '\n' || byte == escape_char) {
            rule.base = stop_slot;
        } else if (as_char >= letter_table_first && as_char <= letter_table_last &&
                   !LetterTable[byte - letter_table_first].empty()) {
            // A text too long for a narrow slot (the word kai) stops the scalar kernel only.
            const std::string_view text = LetterTable[byte - letter_table_first];
            set_slot(byte, text);
            if (text.size() > longest_slot_text) {
                rule.base = stop_slot;
                wide_only = true;
            }
        } else if (key_row_index[byte] == no_key_row) {
            set_slot(byte, std::string_view(itself, 1));
        } else {
            const KeyRow& row = KeyTable[static_cast<std::size_t>(key_row_index[byte])];
            switch (row.action) {
                case KeyAction::mark:
                    rule.mark = static_cast<std::uint8_t>(bit(row.mark));
                    break;
                case KeyAction::quotation_mark:
                    rule.base = quotation_mark_stop;
                    set_slot(byte, quotation_mark_texts[0]);
                    set_slot(alternate_slots + byte, quotation_mark_texts[1]);
                    flags |= quotation_mark;
                    break;
                case KeyAction::doubling:
                    set_slot(byte, std::string_view(itself, 1));
                    set_slot(alternate_slots + byte, row.pair_text);
                    rule.next_kind = static_cast<std::uint8_t>(first_doubling_effects + doubling++);
                    tables.next_effects[rule.next_kind][byte] = use_alternate | pairs_with_next;
                    flags |= doubled_key;
                    break;
                case KeyAction::sigma:
                    set_slot(byte, final_sigma_text);
                    set_slot(alternate_slots + byte, medial_sigma_text);
                    rule.next_kind = sigma_effects;
                    flags |= sigma;
                    break;
            }
        }
        if (byte == '\n') {
            rule.base = line_feed_stop;
            set_slot(byte, line_end_text);
            flags |= line_feed;
        } else if (rule.base == stop_slot && !wide_only) {
            flags |= stops;
        }
        const std::string_view own(
            tables.wide_slots[byte].bytes.data(),
            static_cast<unsigned char>(tables.wide_slots[byte].bytes.back()));
        // Zero bytes are dropped when packed texts are joined, so a NUL cannot be packed.
        if (own.size() > packed_text_size + 1 || byte == 0) {
            flags |= wide_text;
        }
        if (byte < 128) {
            tables.ninth[byte] = own.size() == packed_text_size + 1
                                     ? static_cast<std::uint8_t>(own[packed_text_size])
                                     : 0;
            tables.flags[byte] = flags;
            tables.marks[byte] = rule.mark;
            tables.classes[byte] = rule.compose_class;
        }
    }
    for (std::size_t next = 0; next != 256; ++next) {
        tables.next_effects[sigma_effects][next] = keeps_sigma_medial[next] ? use_alternate : 0;
    }

    // From each letter's own slot to its marked forms; a mark error stops every class.
    for (std::size_t row = 0; row != CombinationTable.size(); ++row) {
        set_slot(combination_slots + row, CombinationTable[row].text);
    }
    for (std::size_t marks = 0; marks != mark_masks; ++marks) {
        tables.conflicts[marks] = mask_conflicts[marks] ? 1 : 0;
        for (std::size_t cls = 0; cls != compose_class_count; ++cls) {
            const bool stop = mask_conflicts[marks] || (cls == 1 && marks != 0);
            tables.compose_offsets[cls][marks] = stop ? stop_slot : 0;
            tables.compose_slots[cls * mark_masks + marks] = stop_slot;
        }
    }
    for (std::size_t letter = 0; letter != 128; ++letter) {
        const auto cls = static_cast<std::size_t>(compose_classes[letter]);
        if (cls == 0) {
            continue;
        }
        for (std::size_t marks = 1; marks != mark_masks; ++marks) {
            const int row = combination_index[letter][marks];
            if (mask_conflicts[marks] || row == no_combination) {
                tables.compose_offsets[cls][marks] = stop_slot;
                continue;
            }
            const auto slot = combination_slots + static_cast<unsigned>(row);
            tables.compose_offsets[cls][marks] = static_cast<std::uint16_t>(slot - letter);
            tables.compose_slots[cls * mark_masks + marks] = slot;
        }
    }
    for (std::size_t slot = 0; slot != packed_compose_texts; ++slot) {
        const WideSlot& wide = tables.wide_slots[slot];
        tables.packed[slot] =
            pack_text({wide.bytes.data(), static_cast<unsigned char>(wide.bytes.back())});
        tables.packed_slots[slot] = static_cast<std::uint16_t>(slot);
    }
    for (std::size_t index = 0; index != compose_class_count * mark_masks; ++index) {
        const std::uint32_t slot = tables.compose_slots[index];
        // A letter that cannot take its marks stops the kernel: any slot will do.
        tables.packed_slots[packed_compose_texts + index] =
            static_cast<std::uint16_t>(slot < stop_slot ? slot : second_key_slots);
        if (slot < stop_slot) {
            const WideSlot& wide = tables.wide_slots[slot];
            tables.packed[packed_compose_texts + index] =
                pack_text({wide.bytes.data(), static_cast<unsigned char>(wide.bytes.back())});
        }
    }
    std::array<std::array<bool, mark_masks>, 8> columns{};
    std::size_t column_count = 0;
    for (std::size_t cls = 2; cls != compose_class_count; ++cls) {
        std::array<bool, mark_masks> fits{};
        for (std::size_t marks = 0; marks != mark_masks; ++marks) {
            fits[marks] = tables.compose_slots[cls * mark_masks + marks] < stop_slot;
        }
        std::size_t column = 0;
        while (column != column_count && columns[column] != fits) {
            ++column;
        }
        if (column == columns.size()) {
            return tables;  // left without columns: the static check below fails
        }
        if (column == column_count) {
            columns[column_count++] = fits;
        }
        tables.class_columns[cls] = static_cast<std::uint8_t>(1U << column);
        for (std::size_t marks = 0; marks != mark_masks; ++marks) {
            if (fits[marks]) {
                tables.marks_fit[marks] |= static_cast<std::uint8_t>(1U << column);
            }
        }
    }
    return tables;
}

inline constexpr KernelTables passage_tables = make_kernel_tables();

// Every class from 2 on has its column, and the columns answer as the composed slots do.
constexpr bool compose_columns_fit() {
    static_assert(compose_class_count <= passage_tables.class_columns.size());
    for (std::size_t cls = 0; cls != compose_class_count; ++cls) {
        for (std::size_t marks = 1; marks != mark_masks; ++marks) {
            const bool fits =
                (passage_tables.marks_fit[marks] & passage_tables.class_columns[cls]) != 0;
            if (fits != (passage_tables.compose_slots[cls * mark_masks + marks] < stop_slot)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(compose_columns_fit());

// Only a byte's own text may need a ninth byte when packed: the other texts (the alternate and
// composed ones) must fit in 8.
constexpr bool packed_texts_fit() {
    for (std::size_t slot = alternate_slots; slot != slot_count; ++slot) {
        if (static_cast<unsigned char>(passage_tables.wide_slots[slot].bytes.back()) >
            packed_text_size) {
            return false;
        }
    }
    return true;
}
static_assert(packed_texts_fit());

}  // namespace polyref::engine::kernels
