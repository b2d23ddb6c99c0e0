// The bytes with an action of their own inside a passage.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "engine/marks.hpp"
#include "engine/rules/sigma_keys.hpp"
#include "polyref/polyref.hpp"

namespace polyref::engine {

enum class KeyAction : std::uint8_t {
    quotation_mark,  // writes an opening or closing curly quote by the quote state
    doubling,        // two in a row write `pair_text`, one writes the key itself
    mark,            // sets `mark` for the next letter
    sigma,           // medial or final sigma by the byte that follows
};

struct KeyRow {
    std::int32_t key;
    KeyAction action;
    Mark mark;
    std::string_view pair_text;
};

inline constexpr std::array<KeyRow, 14> KeyTable{{
    {'"', KeyAction::quotation_mark, {}, {}},
    {'-', KeyAction::doubling, {}, "&ndash;"},
    {'/', KeyAction::mark, Mark::acute, {}},
    {'<', KeyAction::mark, Mark::rough, {}},
    {'=', KeyAction::mark, Mark::diaeresis, {}},
    {'>', KeyAction::mark, Mark::smooth, {}},
    {'[', KeyAction::doubling, {}, "&#x301A;"},  // left white square bracket
    {'\\', KeyAction::mark, Mark::grave, {}},
    {']', KeyAction::doubling, {}, "&#x301B;"},  // right white square bracket
    {'^', KeyAction::mark, Mark::circumflex, {}},
    {'s', KeyAction::sigma, {}, {}},
    {'{', KeyAction::doubling, {}, "&#x2329;"},  // left-pointing angle bracket
    {'|', KeyAction::mark, Mark::iota_subscript, {}},
    {'}', KeyAction::doubling, {}, "&#x232A;"},  // right-pointing angle bracket
}};

// The texts of the keys whose text is not in their row: sigma by the byte after it, the
// quotation mark by the quote state (opening, then closing).
inline constexpr std::string_view medial_sigma_text = "&sigma;";
inline constexpr std::string_view final_sigma_text = "&sigmaf;";
inline constexpr std::array<std::string_view, 2> quotation_mark_texts{"&ldquo;", "&rdquo;"};

inline constexpr std::int16_t no_key_row = -1;

constexpr std::array<std::int16_t, 256> make_key_row_index() {
    std::array<std::int16_t, 256> index{};
    index.fill(no_key_row);
    for (std::size_t row = KeyTable.size(); row-- > 0;) {  // the first row wins
        index[static_cast<std::size_t>(KeyTable[row].key)] = static_cast<std::int16_t>(row);
    }
    return index;
}

// Row of each byte, so that dispatch costs one index instead of a search.
inline constexpr std::array<std::int16_t, 256> key_row_index = make_key_row_index();

constexpr std::array<bool, 256> make_keeps_sigma_medial() {
    std::array<bool, 256> medial{};
    for (std::size_t byte = 0; byte != medial.size(); ++byte) {
        medial[byte] = is_letter(static_cast<int>(byte));
    }
    for (const char key : sigma_medial_keys) {
        medial[static_cast<unsigned char>(key)] = true;
    }
    return medial;
}

// Every key that keeps sigma medial is a mark or a doubling key of the table.
static_assert(std::all_of(sigma_medial_keys.begin(), sigma_medial_keys.end(), [](char key) {
    const std::int16_t row = key_row_index[static_cast<unsigned char>(key)];
    return row != no_key_row &&
           (KeyTable[static_cast<std::size_t>(row)].action == KeyAction::mark ||
            KeyTable[static_cast<std::size_t>(row)].action == KeyAction::doubling);
}));

// Bytes after `s` that keep it medial: the letters and sigma_medial_keys.
inline constexpr std::array<bool, 256> keeps_sigma_medial = make_keeps_sigma_medial();

}  // namespace polyref::engine
