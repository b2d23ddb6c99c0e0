// The tables the passage kernels run on, derived at compile time from the letter, key and
// combination tables: what each byte stores, how far the output advances, which marks it adds.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/document_pass.hpp"
#include "engine/marks.hpp"
#include "engine/rules/combination_table.hpp"
#include "engine/rules/key_table.hpp"
#include "engine/rules/letter_table.hpp"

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

// Slot numbers at or above this one stop the kernel: the general loop takes the byte.
inline constexpr unsigned stop_slot = 0x8000;

// What a byte does inside a passage. The slot it writes is
//   base + compose_offsets[compose_class][pending marks] + (next_effects[next_kind][next] & 1)
// A doubled key writes its pair text at the first key and an empty slot (base + 2 or 3) at the
// second.
struct ByteRule {
    std::uint16_t base = stop_slot;
    std::uint8_t compose_class = 0;  // 0: not a letter; 1: a letter without marked forms
    std::uint8_t next_kind = 0;      // row of next_effects read with the following byte
    std::uint8_t mark = 0;           // mark bit added to the pending marks
    std::uint8_t keep = 0x7f;        // pending marks kept (a letter takes them all)
    std::uint16_t unused = 0;
};
static_assert(sizeof(ByteRule) == 8);

// Row 0 of next_effects does nothing, row 1 picks medial sigma, the rows after it take a
// doubled key: bit 0 moves to the next slot, bit 1 consumes the following byte too.
inline constexpr std::size_t sigma_effects = 1;
inline constexpr std::size_t first_doubling_effects = 2;

constexpr std::size_t count_doubling_keys() {
    return static_cast<std::size_t>(std::ranges::count_if(
        KeyTable, [](const KeyRow& row) { return row.action == KeyAction::doubling; }));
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
    static_cast<std::size_t>(*std::ranges::max_element(compose_classes)) + 1;

inline constexpr std::size_t slot_count = 256 + 16 + CombinationTable.size();

struct KernelTables {
    std::array<Slot, slot_count> slots{};
    std::array<ByteRule, 256> rules{};
    std::array<std::array<std::uint16_t, 128>, compose_class_count> compose_offsets{};
    std::array<std::array<std::uint8_t, 256>, next_effect_rows> next_effects{};
};

constexpr KernelTables make_kernel_tables() {
    KernelTables tables{};
    std::size_t used = 1;  // slot 0 is the empty text of a mark
    auto add_slot = [&tables, &used](std::string_view text) {
        Slot& slot = tables.slots.at(used);
        std::copy(text.begin(), text.end(), slot.bytes.begin());
        slot.bytes[slot_size - 1] = static_cast<char>(text.size());
        return static_cast<std::uint16_t>(used++);
    };
    auto add_text = [&add_slot](std::string_view text) {
        return text.size() > longest_slot_text ? static_cast<std::uint16_t>(stop_slot)
                                               : add_slot(text);
    };

    std::size_t doubling = 0;
    for (std::size_t byte = 0; byte != tables.rules.size(); ++byte) {
        ByteRule& rule = tables.rules[byte];
        const bool letter = is_letter(static_cast<int>(byte));
        if (letter) {
            rule.keep = 0;
            rule.compose_class =
                static_cast<std::uint8_t>(compose_classes[byte] != 0 ? compose_classes[byte] : 1);
        }
        // Line ends (position counting, CR LF) and the escape character stay with the general loop.
        if (byte == '\r' || byte == '\n' || byte == escape_char) {
            continue;
        }
        const auto as_char = static_cast<int>(byte);
        if (as_char >= letter_table_first && as_char <= letter_table_last &&
            !LetterTable[byte - letter_table_first].empty()) {
            rule.base = add_text(LetterTable[byte - letter_table_first]);
            continue;
        }
        if (key_row_index[byte] == no_key_row) {
            const char copied[1] = {static_cast<char>(byte)};
            rule.base = add_slot(std::string_view(copied, 1));
            continue;
        }
        const KeyRow& row = KeyTable[static_cast<std::size_t>(key_row_index[byte])];
        switch (row.action) {
            case KeyAction::mark:
                rule.base = 0;
                rule.mark = static_cast<std::uint8_t>(bit(row.mark));
                break;
            case KeyAction::quotation_mark:
                break;  // rare, and its text depends on a state: left to the general loop
            case KeyAction::doubling: {
                const char single[1] = {static_cast<char>(byte)};
                rule.base = add_slot(std::string_view(single, 1));
                add_slot(row.pair_text);
                add_slot("");  // the second key, whether or not a third one follows
                add_slot("");
                rule.next_kind = static_cast<std::uint8_t>(first_doubling_effects + doubling++);
                tables.next_effects[rule.next_kind][byte] = 3;
                break;
            }
            case KeyAction::sigma:
                rule.base = add_slot("&sigmaf;");
                add_slot("&sigma;");
                rule.next_kind = sigma_effects;
                break;
        }
    }
    for (std::size_t next = 0; next != 256; ++next) {
        tables.next_effects[sigma_effects][next] = keeps_sigma_medial[next] ? 1 : 0;
    }

    // Offsets from each letter's own slot to its marked forms; a mark error stops every class.
    std::array<std::uint16_t, CombinationTable.size()> combination_slots{};
    for (std::size_t row = 0; row != CombinationTable.size(); ++row) {
        combination_slots[row] = add_slot(CombinationTable[row].text);
    }
    for (std::size_t mask = 0; mask != 128; ++mask) {
        const bool conflict = mask_conflicts[mask];
        for (std::size_t cls = 0; cls != compose_class_count; ++cls) {
            std::uint16_t offset = 0;
            if (conflict || (cls == 1 && mask != 0)) {
                offset = stop_slot;
            }
            tables.compose_offsets[cls][mask] = offset;
        }
    }
    for (std::size_t letter = 0; letter != 128; ++letter) {
        const int cls = compose_classes[letter];
        if (cls == 0) {
            continue;
        }
        const std::uint16_t base = tables.rules[letter].base;
        for (std::size_t mask = 1; mask != 128; ++mask) {
            std::uint16_t& offset = tables.compose_offsets[static_cast<std::size_t>(cls)][mask];
            const int row = combination_index[letter][mask];
            if (offset == stop_slot || row == no_combination) {
                offset = stop_slot;
            } else {
                offset = static_cast<std::uint16_t>(
                    combination_slots[static_cast<std::size_t>(row)] - base);
            }
        }
    }
    return tables;
}

inline constexpr KernelTables passage_tables = make_kernel_tables();

}  // namespace polyref::engine::kernels
