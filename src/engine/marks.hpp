// Breathings, accents, diaeresis and iota subscript typed before a letter: which sets of them a
// letter can take.
#pragma once

#include <array>
#include <bit>

#include "polyref/polyref.hpp"

namespace polyref::engine {

constexpr unsigned bit(Mark mark) {
    return static_cast<unsigned>(mark);
}

// Pending marks fit in seven bits.
inline constexpr unsigned mark_masks = 128;

constexpr bool is_letter(int byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// The first rule a set of pending marks breaks, in the order they are checked: more than one
// breathing, more than one accent, more than three marks; ErrorKind::none when it breaks none.
constexpr ErrorKind mark_conflict(unsigned marks) {
    constexpr unsigned breathings = bit(Mark::rough) | bit(Mark::smooth);
    constexpr unsigned accents = bit(Mark::acute) | bit(Mark::circumflex) | bit(Mark::grave);
    if (std::popcount(marks & breathings) > 1) {
        return ErrorKind::mixed_breathings;
    }
    if (std::popcount(marks & accents) > 1) {
        return ErrorKind::mixed_accents;
    }
    if (std::popcount(marks) > 3) {
        return ErrorKind::too_many_marks;
    }
    return ErrorKind::none;
}

constexpr std::array<bool, mark_masks> make_mask_conflicts() {
    std::array<bool, mark_masks> conflicts{};
    for (unsigned marks = 0; marks != mark_masks; ++marks) {
        conflicts[marks] = mark_conflict(marks) != ErrorKind::none;
    }
    return conflicts;
}

// Whether each set of marks breaks a rule, so that the per-byte check is one load.
inline constexpr std::array<bool, mark_masks> mask_conflicts = make_mask_conflicts();

}  // namespace polyref::engine
