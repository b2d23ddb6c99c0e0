// Breathings, accents, diaeresis and iota subscript typed before a letter.
#pragma once

#include <array>
#include <string>

#include "engine/conversion_state.hpp"

namespace polyref {

// One bit each, as MarkMask encodes them.
enum class Mark : unsigned {
    smooth = 1,
    rough = 2,
    acute = 4,
    grave = 8,
    circumflex = 16,
    diaeresis = 32,
    iota_subscript = 64,
};

using MarkMask = unsigned;

inline void clear_marks(ConversionState& state) {
    state.marks.mask = 0;
}

inline void set_mark(ConversionState& state, Mark mark) {
    state.marks.mask |= static_cast<unsigned>(mark);
}

inline bool marks_pending(const ConversionState& state) {
    return state.marks.mask != 0;
}

constexpr bool is_letter(int byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// The message of the first check that a mark mask fails, or nullptr when it passes all three:
// more than one breathing, more than one accent, more than three marks.
const char* mark_conflict(MarkMask mask);

// Whether each mask fails a check, so that the per-byte test is one load.
extern const std::array<bool, 128> mask_conflicts;

// Stops the run, naming `byte`, when the pending marks break a rule.
void report_mark_conflict(const ConversionState& state, int byte);

inline void check_marks(const ConversionState& state, int byte) {
    if (mask_conflicts[state.marks.mask & 127U]) [[unlikely]] {
        report_mark_conflict(state, byte);
    }
}

// Writes the precomposed reference of `letter` with the pending marks and clears them, or stops
// the run with "Invalid diacritic combination: %s".
void compose_letter(ConversionState& state, int letter);

// "x with rough acute ": the byte, then the pending marks in their fixed order.
std::string describe_marks(int byte, MarkMask mask);

}  // namespace polyref
