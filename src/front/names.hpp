// The names front ends show and exchange: error kinds, marks, and the keys of the
// transliteration as a list (for a keys panel, a completion list, documentation).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "polyref/polyref.hpp"

namespace polyref::front {

// The kind's name as front ends exchange it: "mixed_accents", "none", ...
std::string_view to_string(ErrorKind kind);

// Every kind, in the enum's order.
inline constexpr std::array<ErrorKind, 10> error_kinds{
    ErrorKind::none,
    ErrorKind::read_failed,
    ErrorKind::write_failed,
    ErrorKind::mixed_breathings,
    ErrorKind::mixed_accents,
    ErrorKind::too_many_marks,
    ErrorKind::invalid_combination,
    ErrorKind::input_not_opened,
    ErrorKind::output_not_opened,
    ErrorKind::output_is_input,
};

struct MarkName {
    Mark mark;
    std::string_view name;  // as front ends exchange it: "iota_subscript"
};

// Every mark, in the order of its bit.
inline constexpr std::array<MarkName, 7> mark_names{{
    {Mark::smooth, "smooth"},
    {Mark::rough, "rough"},
    {Mark::acute, "acute"},
    {Mark::grave, "grave"},
    {Mark::circumflex, "circumflex"},
    {Mark::diaeresis, "diaeresis"},
    {Mark::iota_subscript, "iota_subscript"},
}};

std::string_view to_string(Mark mark);

// The names of the marks set in `marks` (Mark bits), in the order of their bits.
std::vector<std::string_view> marks_of(unsigned marks);

// What typing a key inside a passage does.
enum class KeyRole {
    letter,     // writes `text`, a letter or a sign
    sigma,      // writes `text` (medial sigma) or `other_text` (final) by the byte after it
    mark,       // waits for the next letter: `mark`
    doubling,   // typed twice writes `text`; once, the key itself
    quotation,  // writes `text` and `other_text` in turn
};

struct KeyListing {
    std::string key;  // what is typed: "a", "/", "[[" (a doubling key typed twice)
    KeyRole role;
    std::string_view text;        // the HTML the engine writes for it
    std::string_view other_text;  // sigma: the final form; quotation: the closing mark
    Mark mark;                    // role mark only
};

std::string_view to_string(KeyRole role);

// Every key with an action inside a passage, in byte order; built from the engine's own tables.
std::vector<KeyListing> key_listing();

}  // namespace polyref::front
