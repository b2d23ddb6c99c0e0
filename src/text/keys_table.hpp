// What each character of a Greek page is typed as: the converter's letter, key and combination
// tables read backwards at compile time, so that the two directions cannot drift.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "engine/marks.hpp"
#include "engine/rules/combination_table.hpp"
#include "engine/rules/key_table.hpp"
#include "engine/rules/letter_table.hpp"
#include "text/characters.hpp"

namespace polyref::text {

enum class GreekKind : std::uint8_t {
    none,           // not Greek: copied, ends a passage
    letter,         // a letter, with or without marks
    medial_sigma,   // σ: `s` where a letter or a mark follows
    final_sigma,    // ς: `s` where nothing keeps it medial, else `j`
    sign,           // a sign with keys of its own (᾿ ῾ · – 〚 〛 〈 〉)
    opening_quote,  // “ when the quotation marks are in turn
    closing_quote,  // ”
    copied,         // copied inside a passage as it is
    mark,           // a combining mark that a key writes
    without_key,    // Greek that no key writes
};

struct KeyText {
    std::array<char, 4> bytes{};
    std::uint8_t size = 0;

    constexpr std::string_view view() const { return {bytes.data(), size}; }
};

struct GreekEntry {
    GreekKind kind = GreekKind::none;
    std::uint8_t letter = 0;  // for letters: the Latin byte of the base letter
    std::uint8_t marks = 0;   // for letters its marks, for a mark its bit (two for U+0344)
    KeyText keys;
};

// The combining marks and the mark each writes; the compatibility ones stand for the same marks.
struct CombiningMark {
    char32_t code_point;
    unsigned marks;
};

inline constexpr auto CombiningMarks = std::to_array<CombiningMark>({
    {0x313, engine::bit(Mark::smooth)},
    {0x343, engine::bit(Mark::smooth)},  // koronis
    {0x314, engine::bit(Mark::rough)},
    {0x301, engine::bit(Mark::acute)},
    {0x341, engine::bit(Mark::acute)},
    {0x300, engine::bit(Mark::grave)},
    {0x340, engine::bit(Mark::grave)},
    {0x342, engine::bit(Mark::circumflex)},
    {0x308, engine::bit(Mark::diaeresis)},
    {0x344, engine::bit(Mark::diaeresis) | engine::bit(Mark::acute)},  // dialytika tonos
    {0x345, engine::bit(Mark::iota_subscript)},
});

// The order marks are typed in before their letter (breathing, diaeresis, iota subscript,
// accent: `</a`, `=/i`, `|^w`), which is also the order of Unicode's decompositions, save the
// iota subscript, which Unicode puts last and lets move past the others.
inline constexpr std::array<Mark, 7> typed_mark_order{
    Mark::smooth, Mark::rough, Mark::diaeresis,  Mark::iota_subscript,
    Mark::acute,  Mark::grave, Mark::circumflex,
};

// Rank of each mark in Unicode's order; the iota subscript has none.
constexpr int canonical_rank(Mark mark) {
    switch (mark) {
        case Mark::smooth:
        case Mark::rough:
            return 0;
        case Mark::diaeresis:
            return 1;
        case Mark::acute:
        case Mark::grave:
        case Mark::circumflex:
            return 2;
        case Mark::iota_subscript:
            return -1;
    }
    return -1;
}

// Whether a letter with `marks` followed by the combining `added` is the letter with both, as
// Unicode's canonical order has it: a mark after every mark of a lower rank.
constexpr bool mark_follows(unsigned marks, unsigned added) {
    if ((marks & added) != 0) {
        return false;
    }
    int highest = -1;
    int lowest_added = 3;
    for (const Mark mark : typed_mark_order) {
        const int rank = canonical_rank(mark);
        if ((marks & engine::bit(mark)) != 0) {
            highest = std::max(highest, rank);
        }
        if ((added & engine::bit(mark)) != 0 && rank >= 0) {
            lowest_added = std::min(lowest_added, rank);
        }
    }
    return lowest_added > highest;
}

constexpr char mark_key(Mark mark) {
    const auto* const row =
        std::find_if(engine::KeyTable.begin(), engine::KeyTable.end(), [mark](const auto& key) {
            return key.action == engine::KeyAction::mark && key.mark == mark;
        });
    return row != engine::KeyTable.end() ? static_cast<char>(row->key) : char{0};
}

// The keys of a letter with marks.
constexpr KeyText letter_keys(int letter, unsigned marks) {
    KeyText keys;
    for (const Mark mark : typed_mark_order) {
        if ((marks & engine::bit(mark)) != 0) {
            keys.bytes[keys.size++] = mark_key(mark);
        }
    }
    keys.bytes[keys.size++] = static_cast<char>(letter);
    return keys;
}

constexpr KeyText key_text(std::string_view text) {
    KeyText keys;
    for (const char c : text) {
        keys.bytes[keys.size++] = c;
    }
    return keys;
}

// The Greek characters come from two blocks; a few signs lie elsewhere.
inline constexpr char32_t greek_first = 0x370;
inline constexpr char32_t greek_extended_first = 0x1F00;
inline constexpr std::size_t block_size = 0x100;  // 0x370..0x46F and 0x1F00..0x1FFF

struct OtherEntry {
    char32_t code_point;
    GreekEntry entry;
};

struct GreekTables {
    std::array<GreekEntry, block_size> greek{};     // from greek_first
    std::array<GreekEntry, block_size> extended{};  // from greek_extended_first
    std::array<GreekEntry, 0x50> marks{};           // from U+0300
    std::array<OtherEntry, 16> others{};
    std::size_t other_count = 0;
};

constexpr GreekEntry* entry_slot(GreekTables& tables, char32_t code_point) {
    if (code_point >= greek_first && code_point < greek_first + 0x90) {
        return &tables.greek[code_point - greek_first];
    }
    if (code_point >= greek_extended_first && code_point < greek_extended_first + block_size) {
        return &tables.extended[code_point - greek_extended_first];
    }
    if (code_point >= 0x300 && code_point < 0x350) {
        return &tables.marks[code_point - 0x300];
    }
    for (std::size_t at = 0; at != tables.other_count; ++at) {
        if (tables.others[at].code_point == code_point) {
            return &tables.others[at].entry;
        }
    }
    if (tables.other_count == tables.others.size()) {
        return nullptr;
    }
    tables.others[tables.other_count].code_point = code_point;
    return &tables.others[tables.other_count++].entry;
}

constexpr GreekTables make_greek_tables() {
    GreekTables tables;
    // Every character of the two Greek blocks is Greek without a key until a table gives it one.
    for (GreekEntry& entry : tables.greek) {
        entry.kind = GreekKind::without_key;
    }
    for (GreekEntry& entry : tables.extended) {
        entry.kind = GreekKind::without_key;
    }
    const auto set = [&tables](std::string_view reference, const GreekEntry& entry) {
        const char32_t code_point = composed_singleton(reference_character(reference));
        if (GreekEntry* slot = entry_slot(tables, code_point)) {
            *slot = entry;
        }
    };
    for (int byte = engine::letter_table_first; byte <= engine::letter_table_last; ++byte) {
        const auto slot = static_cast<std::size_t>(byte - engine::letter_table_first);
        if (engine::LetterTable[slot].empty() ||
            engine::LetterTable[slot].find(';') + 1 != engine::LetterTable[slot].size()) {
            continue;  // the word kai is typed as its letters
        }
        const bool letter = engine::is_letter(byte);
        set(engine::LetterTable[slot], {letter ? GreekKind::letter : GreekKind::sign,
                                        static_cast<std::uint8_t>(byte), 0, letter_keys(byte, 0)});
    }
    for (const engine::Combination& row : engine::CombinationTable) {
        set(row.text, {GreekKind::letter, static_cast<std::uint8_t>(row.letter),
                       static_cast<std::uint8_t>(row.mask),
                       letter_keys(row.letter, static_cast<unsigned>(row.mask))});
    }
    for (const engine::KeyRow& row : engine::KeyTable) {
        if (row.action == engine::KeyAction::doubling) {
            const char pair[2] = {static_cast<char>(row.key), static_cast<char>(row.key)};
            set(row.pair_text, {GreekKind::sign, 0, 0, key_text({pair, 2})});
        }
        if (row.action == engine::KeyAction::sigma) {
            const char key[1] = {static_cast<char>(row.key)};
            set(engine::medial_sigma_text, {GreekKind::medial_sigma, 0, 0, key_text({key, 1})});
            set(engine::final_sigma_text, {GreekKind::final_sigma, 0, 0, key_text({key, 1})});
        }
        if (row.action == engine::KeyAction::quotation_mark) {
            const char key[1] = {static_cast<char>(row.key)};
            set(engine::quotation_mark_texts[0],
                {GreekKind::opening_quote, 0, 0, key_text({key, 1})});
            set(engine::quotation_mark_texts[1],
                {GreekKind::closing_quote, 0, 0, key_text({key, 1})});
        }
    }
    for (const CombiningMark& mark : CombiningMarks) {
        *entry_slot(tables, mark.code_point) = {
            GreekKind::mark, 0, static_cast<std::uint8_t>(mark.marks), {}};
    }
    // The characters Unicode replaces by another (oxia by tonos) are typed as that one; the Greek
    // question mark is a semicolon, copied inside a passage as it is.
    for (const Singleton& singleton : CanonicalSingletons) {
        GreekEntry* to = entry_slot(tables, singleton.to);
        GreekEntry* from = entry_slot(tables, singleton.from);
        if (to != nullptr && from != nullptr && to->kind != GreekKind::without_key) {
            *from = *to;
        }
    }
    *entry_slot(tables, 0x37E) = {GreekKind::copied, 0, 0, {}};
    return tables;
}

inline constexpr GreekTables greek_tables = make_greek_tables();

inline constexpr GreekEntry not_greek{};

// What the character `code_point` is typed as.
constexpr const GreekEntry& greek_entry(char32_t code_point) {
    if (code_point >= greek_first && code_point < greek_first + 0x90) {
        return greek_tables.greek[code_point - greek_first];
    }
    if (code_point >= greek_extended_first && code_point < greek_extended_first + block_size) {
        return greek_tables.extended[code_point - greek_extended_first];
    }
    if (code_point >= 0x300 && code_point < 0x350) {
        return greek_tables.marks[code_point - 0x300];
    }
    const auto* const end = greek_tables.others.begin() + greek_tables.other_count;
    const auto* const other =
        std::find_if(greek_tables.others.begin(), end,
                     [code_point](const OtherEntry& row) { return row.code_point == code_point; });
    return other != end ? other->entry : not_greek;
}

// The keys of each row of the combination table.
constexpr std::array<KeyText, engine::CombinationTable.size()> make_combination_keys() {
    std::array<KeyText, engine::CombinationTable.size()> keys{};
    for (std::size_t row = 0; row != keys.size(); ++row) {
        keys[row] = letter_keys(engine::CombinationTable[row].letter,
                                static_cast<unsigned>(engine::CombinationTable[row].mask));
    }
    return keys;
}

inline constexpr auto combination_keys = make_combination_keys();

}  // namespace polyref::text
