// The bytes with an action of their own inside a passage.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/marks.hpp"

namespace polyref {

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

}  // namespace polyref
